// Line icons of the chat and the composer that the shared set does not
// have, in the shared icons' frame.

import { Icon, type IconProps } from '../widgets';

// Step rows and chips draw their icons a little smaller than the frame's.
const small = (p: IconProps) => ({ size: 16, ...p });

export const BrainIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="M9.5 4.5a3 3 0 0 0-3 3 3 3 0 0 0-2 5.2A3 3 0 0 0 7 17.5a2.5 2.5 0 0 0 5 .5V6.5a2 2 0 0 0-2.5-2z" />
    <path d="M14.5 4.5a3 3 0 0 1 3 3 3 3 0 0 1 2 5.2 3 3 0 0 1-2.5 4.8 2.5 2.5 0 0 1-5 .5V6.5a2 2 0 0 1 2.5-2z" />
  </Icon>
);

export const FileIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="M6.5 3.5h7l4 4v12a1 1 0 0 1-1 1h-10a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1z" />
    <path d="M13.5 3.5v4h4" />
  </Icon>
);

export const PlugIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="M9 3.5v4M15 3.5v4" />
    <path d="M6.5 7.5h11v3a5.5 5.5 0 0 1-11 0z" />
    <path d="M12 16v4.5" />
  </Icon>
);

export const PeopleIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <circle cx="9" cy="8.5" r="3" />
    <path d="M3.5 19a5.5 5.5 0 0 1 11 0" />
    <path d="M15.5 5.8a3 3 0 0 1 0 5.4M17.5 14.2a5.5 5.5 0 0 1 3 4.8" />
  </Icon>
);

export const ShieldIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="M12 3.5 5 6v5.5c0 4.3 3 7.6 7 9 4-1.4 7-4.7 7-9V6z" />
  </Icon>
);

export const MonitorIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <rect x="3.5" y="4.5" width="17" height="11.5" rx="1.5" />
    <path d="M9 20h6M12 16v4" />
  </Icon>
);

export const ChevronDownIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="m8 10 4 4 4-4" />
  </Icon>
);

export const ArrowUpIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <path d="M12 19V5M6 11l6-6 6 6" />
  </Icon>
);

export const StopIcon = (p: IconProps) => (
  <Icon {...small(p)}>
    <rect x="7" y="7" width="10" height="10" rx="1.5" fill="currentColor" />
  </Icon>
);
