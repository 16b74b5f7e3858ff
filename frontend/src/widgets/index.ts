// Small widgets shared by every screen of the main page.
export { Spinner } from './spinner';
export { StatusDot, type StatusTone } from './status_dot';
export { MenuButton, MenuItem, MenuSeparator, type MenuButtonProps, type MenuItemProps, type MenuPlacement } from './menu_button';
export * from './icons';
export { formatAgo, formatDateTime } from './format';
export { useNow } from './use_now';
