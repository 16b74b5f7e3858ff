import { useCallback } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import type { ServerRequest } from '../store/types';

// Answers the request with `result`: the card goes at once, and a failure
// to deliver the answer is reported, not retried.
export function useAnswer(request: ServerRequest): (result: unknown) => void {
  const answer = useAppStore((s) => s.answer);
  return useCallback((result: unknown) => void answer(request, result).catch(reportError), [answer, request]);
}
