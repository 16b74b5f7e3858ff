import type { AccessMode, Obj } from '../store/types';

export const accessModeList: AccessMode[] = ['read-only', 'workspace-write', 'danger-full-access'];

export function isAccessMode(value: unknown): value is AccessMode {
  return typeof value === 'string' && (accessModeList as string[]).includes(value);
}

// The sandbox named when a thread starts or resumes.
export function sandboxFor(access: AccessMode): string {
  return access;
}

// The sandbox policy object a turn carries when the access mode changed.
export function sandboxPolicyFor(access: AccessMode): Obj {
  switch (access) {
    case 'read-only':
      return { type: 'readOnly', networkAccess: false };
    case 'workspace-write':
      return {
        type: 'workspaceWrite',
        writableRoots: [],
        networkAccess: false,
        excludeTmpdirEnvVar: false,
        excludeSlashTmp: false,
      };
    case 'danger-full-access':
      return { type: 'dangerFullAccess' };
  }
}

// Full access runs without asking, except when computer use is on: actions
// on the user's desktop still go through the harness's approval prompts.
export function approvalPolicyFor(access: AccessMode, computerSkill: string | null): 'never' | 'on-request' {
  return access === 'danger-full-access' && computerSkill === null ? 'never' : 'on-request';
}
