// Icons of the Customize screen; the ones the dock already draws come from there.
import { Icon, type IconProps } from '../widgets/icons';

export { BackIcon, RefreshIcon } from '../widgets/workspace_icons';

export const MoreIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="6" cy="12" r="0.9" />
    <circle cx="12" cy="12" r="0.9" />
    <circle cx="18" cy="12" r="0.9" />
  </Icon>
);

export const BlockedIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="7.5" />
    <path d="m6.7 6.7 10.6 10.6" />
  </Icon>
);
