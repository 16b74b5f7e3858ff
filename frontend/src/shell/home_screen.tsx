// The new-chat screen: an invitation to start, or, while the chat's thread
// is being started, the message as sent with a working line.

import { useAppStore } from '../store/app_store';
import { baseName } from '../lib/paths';
import { ProductMark } from '../widgets/icons';
import { Spinner } from '../widgets/spinner';
import { Composer, UserBubble } from './screens';

function Starting({ content }: { content: NonNullable<ReturnType<typeof useAppStore.getState>['starting']> }) {
  return (
    <div className="home-starting timeline-scroll">
      <div className="timeline">
        <UserBubble content={content} />
        <div className="working-line">
          <Spinner />
          <span className="shimmer">Starting session</span>
        </div>
      </div>
    </div>
  );
}

function Welcome() {
  const project = useAppStore((s) => s.project);
  return (
    <div className="home-hero">
      <ProductMark size={44} />
      <h1 className="home-heading">
        What should we work on
        {project && (
          <>
            {' in '}
            <span className="home-project" title={project}>
              {baseName(project)}
            </span>
          </>
        )}
        ?
      </h1>
    </div>
  );
}

export function HomeScreen() {
  const starting = useAppStore((s) => s.starting);
  return (
    <div className="home main-view">
      {starting ? <Starting content={starting} /> : <Welcome />}
      <div className="home-composer">
        <Composer />
      </div>
    </div>
  );
}
