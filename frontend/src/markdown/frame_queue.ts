// Rendering work that can wait, done in animation frames, the job queued
// last first, as many per frame as fit in a small budget (at least one, in
// a frame that no stream's deltas take). A long text that arrives already
// finished (a burst of deltas applied together, a long message read from
// history) is shown as plain text at once and turned into Markdown here a
// few pieces at a time, so no single frame pays for the whole text and the
// end of the timeline, which the reader usually looks at, is done first.
// Links to files found after a text rendered wait here too. Jobs for what
// is already on screen go first and do not wait for a stream: one a frame
// at least, more while the budget lasts.
// Each job's rendering is flushed as it runs, so the budget counts what the
// job really costs.

import { flushSync } from 'react-dom';
import { eventsWaiting } from '../bridge/native';
import { notificationQueue } from '../store/notifications';

type Job = () => void;

export const frameClock = {
  // Milliseconds of jobs per frame: the rest of a frame is left for
  // drawing and for the deltas still streaming in.
  budgetMs: 8,
  now: () => performance.now(),
  // Whether notifications arrived after `time` (a stream's deltas come
  // with every frame): the jobs then give the frame to them and wait for
  // one of their own, so a stream's frames hold no Markdown of finished
  // pieces.
  busy: (time: number) => notificationQueue.arrivedAfter(time),
  // Whether more of a stream is already on its way to the page: what is
  // drawn now is drawn over again within a frame or two.
  flooding: () => eventsWaiting(),
  // Whether what renders now came with the harness's notifications (a
  // message streaming in) rather than from a chat's history.
  live: () => notificationQueue.isDraining(),
};

const jobs: Job[] = [];
const soonJobs: Job[] = [];
let scheduled = false;

function nextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
  else setTimeout(run, 16);
}

function run(job: Job): void {
  try {
    flushSync(job);
  } catch (e) {
    console.error('deferred rendering:', e);
  }
}

// When the jobs last had a frame.
let lastRun = -Infinity;

function runSome(): void {
  scheduled = false;
  const start = frameClock.now();
  const since = lastRun;
  lastRun = performance.now();
  let ranOne = false;
  const runFrom = (queue: Job[]) => {
    while (queue.length > 0 && (!ranOne || frameClock.now() - start < frameClock.budgetMs)) {
      run(queue.pop()!);
      ranOne = true;
    }
  };
  runFrom(soonJobs);
  if (!frameClock.busy(since)) runFrom(jobs);
  if (jobs.length > 0 || soonJobs.length > 0) schedule();
}

function schedule(): void {
  if (scheduled) return;
  scheduled = true;
  nextFrame(runSome);
}

// Queues `job` for a later frame, `soon` for what is on screen already; the
// returned function takes it back (for a piece unmounted before its turn).
export function inLaterFrame(job: Job, soon = false): () => void {
  const queue = soon ? soonJobs : jobs;
  queue.push(job);
  schedule();
  return () => {
    const at = queue.lastIndexOf(job);
    if (at >= 0) queue.splice(at, 1);
  };
}
