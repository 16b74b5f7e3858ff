export { ScheduledScreen } from './scheduled_screen';
