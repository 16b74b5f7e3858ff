// The Settings screen and its pages.
import './settings.css';

export { SettingsScreen } from './settings_screen';
