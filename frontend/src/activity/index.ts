// The activity panel and the helpers other screens may read.
export { ActivityPanel } from './activity_panel';
export { sessionChanges, relativeToFolder, isToolItem, itemStatus } from './changes';
