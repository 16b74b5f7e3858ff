// The main page's single store. Built from typed slices; the data fields
// start from `initialState` and every action is one of the slices'.

import { create } from 'zustand';
import { setErrorSink } from '../bridge/commands';
import { createHarnessSlice } from '../harness/slice';
import { initialState } from './initial';
import {
  createChatSlice,
  createPluginSlice,
  createSessionSlice,
  createUiSlice,
  createWorkspaceSlice,
} from './slices';
import type { AppState } from './state';

export const useAppStore = create<AppState>()((...a) => ({
  ...initialState(),
  ...createSessionSlice(...a),
  ...createUiSlice(...a),
  ...createWorkspaceSlice(...a),
  ...createChatSlice(...a),
  ...createPluginSlice(...a),
  ...createHarnessSlice(...a),
}));

// The store object itself (`getState`, `setState`, `subscribe`) for code
// outside React.
export const appStore = useAppStore;

// A newer error replaces an older one; the root shows it until dismissed.
setErrorSink((text) => appStore.setState({ error: text }));
