export { CustomizeScreen } from './customize_screen';
export { CustomizeSidebar } from './customize_sidebar';
