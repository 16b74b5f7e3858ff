// What a tab with nothing to show says, in one muted centred sentence.
export function PanelEmpty({ children }: { children: string }) {
  return <div className="panel-empty">{children}</div>;
}
