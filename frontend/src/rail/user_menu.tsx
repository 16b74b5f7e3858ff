// The rail's account avatar and its menu.

import { openExternal } from '../bridge/desktop';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { MenuButton, MenuItem, MenuSeparator } from '../widgets/menu_button';
import { initials } from './formats';

export const helpUrl = 'https://brivane.dev/docs/install';

export function Avatar({ name, email }: { name: string | null | undefined; email: string | null | undefined }) {
  return (
    <span className="avatar" aria-hidden="true">
      {initials(name, email)}
    </span>
  );
}

export function UserMenu() {
  const account = useAppStore((s) => s.account);
  const petVisible = useAppStore((s) => s.pet.visible);
  const { setPet, navigate, setConfirmingLogout } = useAppStore.getState();
  const signedIn = account?.token === 'valid';
  return (
    <MenuButton
      trigger={<Avatar name={account?.name} email={account?.email} />}
      label="Account menu"
      title="Account menu"
      placement="right"
      triggerClass="avatar-btn"
      menuClass="user-menu"
    >
      {signedIn && (
        <>
          <div className="user-menu-head">
            <Avatar name={account.name} email={account.email} />
            <span className="user-menu-who">
              <span className="user-menu-name">{account.name || account.email}</span>
              {account.plan && <span className="user-menu-plan">{account.plan}</span>}
            </span>
          </div>
          <MenuSeparator />
        </>
      )}
      <MenuItem label={petVisible ? 'Hide pet' : 'Show pet'} hint="Ctrl+Alt+P" onSelect={() => setPet({ visible: !petVisible })} />
      <MenuItem label="Settings" hint="Ctrl+," onSelect={() => navigate({ kind: 'settings' })} />
      <MenuSeparator />
      <MenuItem label="Help" onSelect={() => void openExternal(helpUrl).catch(reportError)} />
      {signedIn && <MenuItem label="Log out" onSelect={() => setConfirmingLogout(true)} />}
    </MenuButton>
  );
}
