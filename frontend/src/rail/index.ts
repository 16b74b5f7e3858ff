// The rail's lower controls and the account formats Settings shares.
import './rail.css';

export { UpdateButton } from './update_button';
export { UsagePopover } from './usage_popover';
export { UserMenu } from './user_menu';
export { formatAmount, formatMegabytes, formatResetDate, initials, quotaPercentLeft } from './formats';
