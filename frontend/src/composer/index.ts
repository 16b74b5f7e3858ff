// The message box with its slash commands.
export { Composer } from './composer';
export { accessModes, accessModeInfo } from './access_modes';
export { compactThread, runSlashCommand } from './run_slash_command';
export { parseSlash, slashCommands, slashSuggestions, slashInvocation, availableCommands } from './slash_commands';
