import type { ServerRequest } from '../store/types';
import { CardFrame, Muted } from './card_frame';
import { useAnswer } from './use_answer';

export function PermissionsCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const { permissions, reason } = request.params;
  return (
    <CardFrame
      title="Grant extra permissions?"
      buttons={[
        { label: 'Grant for this turn', onClick: () => answer({ permissions, scope: 'turn' }) },
        { label: 'Grant for this session', onClick: () => answer({ permissions, scope: 'session' }) },
        { label: 'Deny', onClick: () => answer({ permissions: {}, scope: 'turn' }) },
      ]}
    >
      <Muted text={reason} />
      <pre className="request-code">{JSON.stringify(permissions, null, 2) ?? ''}</pre>
    </CardFrame>
  );
}
