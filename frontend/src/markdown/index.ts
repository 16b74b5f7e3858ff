// Agent Markdown with links to the project's files, and the diff view.
export { MarkdownText } from './markdown_text';
export { MarkdownWarmUp } from './warm_up';
export { CodeBlock } from './code_block';
export { FileLink, WebLink } from './links';
export { pathCandidates, normalizePathCandidate, pathPattern } from './path_candidates';
export { usePathLinks } from './use_path_links';
export { resolvePaths, lookupBatch, fileLookupCache } from './file_lookup';
export { linkPaths } from './link_paths';
export { parseDiff, splitDiffByFile, type DiffLine, type ParsedDiff, type FileDiffData } from './diff';
export { FileDiff, DiffLines, DiffCounts, type FileDiffProps } from './file_diff';
