// Rendering work that can wait, done one job per animation frame, the job
// queued last first. A long text that arrives already finished (a burst of
// deltas applied together, a long message read from history) is shown as
// plain text at once and turned into Markdown here a piece at a time, so no
// single frame pays for the whole text and the end of the timeline, which
// the reader usually looks at, is done first.

type Job = () => void;

const jobs: Job[] = [];
let scheduled = false;

function nextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
  else setTimeout(run, 16);
}

function runOne(): void {
  scheduled = false;
  const job = jobs.pop();
  if (job) job();
  if (jobs.length > 0) schedule();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  nextFrame(runOne);
}

// Queues `job` for a later frame; the returned function takes it back (for
// a piece unmounted before its turn).
export function inLaterFrame(job: Job): () => void {
  jobs.push(job);
  schedule();
  return () => {
    const at = jobs.lastIndexOf(job);
    if (at >= 0) jobs.splice(at, 1);
  };
}
