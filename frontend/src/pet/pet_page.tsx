// The pet window's page: the animated figure on a transparent stage, with
// its status card, toolbar, quick composer and recent chats. It keeps no
// store: the main page sends everything as "pet-state", and whatever the
// user asks here goes back as "pet-command". The page places and moves its
// own window and reports its clickable areas to the native side.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { emit, listen } from '../bridge/native';
import { ownWindow, type Position } from '../bridge/pet_window';
import {
  nextPetAnimation,
  petAnimationFor,
  petMood,
  sleepingFrame,
  type PetAnimationName,
  type PetSide,
  type PetSignals,
} from './animations';
import { PetCard } from './pet_card';
import { PetComposer, PetRecents, PetToolbar, type ComposerMode } from './pet_panels';
import { PetSprite } from './pet_sprite';
import { petCommandEvent, petReadyEvent, petStateEvent, type PetCommand, type PetState } from './payload';
import { petStorage, placePet, positionKey, settleStage, type Stage } from './placement';
import { useFigureDrag } from './use_figure_drag';
import { useHitAreas } from './use_hit_areas';

export const walkHoldMs = 220;
export const typingHoldMs = 1500;
export const hoverHoldMs = 900;
export const clockMs = 1000;
export const defaultSize = 128;

// The payload as far as the page shows it directly: everything but the
// activity clock, which the main page moves forward with every state while a
// chat runs; it counts only through the mood.
function textShown(state: PetState): string {
  return JSON.stringify({ ...state, signals: { ...state.signals, lastActiveAt: 0 } });
}

export function sendPetCommand(command: PetCommand): void {
  emit(petCommandEvent, command).catch(() => undefined);
}

// Restartable one-shot timers that go away with the page.
function useHold(ms: number): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const set = useCallback(
    (value: boolean) => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      if (value) {
        setOn(true);
        timer.current = setTimeout(() => setOn(false), ms);
      } else {
        setOn(false);
      }
    },
    [ms],
  );
  return [on, set];
}

export function PetPage() {
  const [payload, setPayload] = useState<PetState | null>(null);
  // The latest signals, newer than the payload's when a state changed only
  // the activity clock and so rendered nothing.
  const signals = useRef<PetSignals | null>(null);
  const shownText = useRef<string | null>(null);
  const [hovered, setHovered] = useState(false);
  const [hoverShown, setHoverShown] = useState(false);
  const [composer, setComposer] = useState<ComposerMode | null>(null);
  const [text, setText] = useState('');
  const [recentsOpen, setRecentsOpen] = useState(false);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [walking, setWalking] = useState<PetSide>(null);
  const [typingHere, setTypingHere] = useHold(typingHoldMs);
  const [current, setCurrent] = useState<PetAnimationName>('idle');
  const [below, setBelow] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const clock = useRef(now);
  clock.current = now;
  const [placed, setPlaced] = useState(false);
  const figure = useRef<HTMLDivElement>(null);
  const belowRef = useRef(below);
  belowRef.current = below;

  // The clock that lets the pet fall asleep and a happy outcome wear off.
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), clockMs);
    return () => clearInterval(tick);
  }, []);

  // Hover shows at once and stays 900 ms after the pointer left.
  useEffect(() => {
    if (hovered) {
      setHoverShown(true);
      return undefined;
    }
    const timer = setTimeout(() => setHoverShown(false), hoverHoldMs);
    return () => clearTimeout(timer);
  }, [hovered]);

  useEffect(() => {
    const onEnter = (e: PointerEvent) => {
      if ((e.target as Element | null)?.closest?.('[data-hit]')) setHovered(true);
    };
    const onLeave = () => setHovered(false);
    document.addEventListener('pointerover', onEnter);
    document.documentElement.addEventListener('mouseleave', onLeave);
    return () => {
      document.removeEventListener('pointerover', onEnter);
      document.documentElement.removeEventListener('mouseleave', onLeave);
    };
  }, []);

  const stage: Stage = {
    figureBox: () => {
      const r = figure.current?.getBoundingClientRect();
      return r ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
    },
    renderOpensBelow: (value) => {
      belowRef.current = value;
      flushSync(() => setBelow(value));
    },
    opensBelow: () => belowRef.current,
  };
  const stageRef = useRef(stage);
  stageRef.current = stage;

  // Start: place the window, listen, then announce the page; walking and the
  // stored position follow the window's moves.
  useEffect(() => {
    let stopped = false;
    const stops: (() => void)[] = [];
    let lastX: number | null = null;
    let walkTimer: ReturnType<typeof setTimeout> | null = null;
    // The first hit areas wait for the placement: they show the window.
    placePet(ownWindow, stageRef.current)
      .catch(() => undefined)
      .finally(() => {
        if (!stopped) setPlaced(true);
      });
    const onMoved = (p: Position) => {
      if (lastX !== null && p.x !== lastX) {
        setWalking(p.x < lastX ? 'left' : 'right');
        if (walkTimer) clearTimeout(walkTimer);
        walkTimer = setTimeout(() => setWalking(null), walkHoldMs);
      }
      lastX = p.x;
      petStorage.write(positionKey, JSON.stringify({ x: p.x, y: p.y }));
    };
    (async () => {
      // While a chat runs a state comes every 120 ms with nothing new but the
      // activity clock; it renders the page only when that changes the mood.
      const onState = (state: PetState) => {
        const before = signals.current;
        signals.current = state.signals;
        const text = textShown(state);
        const at = clock.current;
        if (before && text === shownText.current && petMood(before, at) === petMood(state.signals, at)) return;
        shownText.current = text;
        setPayload(state);
      };
      stops.push(await listen<PetState>(petStateEvent, onState));
      await emit(petReadyEvent);
      stops.push(await ownWindow.onMoved(onMoved));
    })()
      .catch(() => undefined)
      .finally(() => {
        if (stopped) stops.forEach((stop) => stop());
      });
    return () => {
      stopped = true;
      stops.forEach((stop) => stop());
      if (walkTimer) clearTimeout(walkTimer);
    };
  }, []);

  const card = payload?.showCard ? payload.card : null;
  const cardKey = card ? `${card.threadId}:${card.state}` : null;
  const cardVisible = card !== null && cardKey !== dismissed;
  const approval = cardVisible ? (payload?.approval ?? null) : null;
  const size = payload?.size ?? defaultSize;
  const toolbarShown = hoverShown || composer !== null || recentsOpen;

  // The animation: the mood and the sides the figure walks or looks to.
  const mood = payload ? petMood(signals.current ?? payload.signals, now) : 'idle';
  let watching: PetSide = null;
  if (typingHere) watching = 'left';
  else if (payload?.typingAtX !== null && payload?.typingAtX !== undefined) {
    watching = payload.typingAtX < window.screenX + window.innerWidth / 2 ? 'left' : 'right';
  }
  const wanted = petAnimationFor(mood, walking, watching);
  const wantedRef = useRef(wanted);
  useLayoutEffect(() => {
    if (wantedRef.current === wanted) return;
    wantedRef.current = wanted;
    setCurrent((c) => nextPetAnimation(c, false, wanted));
  }, [wanted]);
  const onEnd = useCallback(() => setCurrent((c) => nextPetAnimation(c, true, wantedRef.current)), []);
  const hold = mood === 'sleeping' && current === 'idle' ? sleepingFrame : null;

  useHitAreas(
    [toolbarShown, composer, recentsOpen, cardVisible, JSON.stringify(approval), size, card?.status, below].join('|'),
    placed,
  );

  const drag = useFigureDrag({
    outerPosition: ownWindow.outerPosition,
    setPosition: ownWindow.setPosition,
    onClick: () => sendPetCommand({ type: 'open', threadId: card?.threadId ?? null }),
    onDragEnd: () => void settleStage(ownWindow, stageRef.current).catch(() => undefined),
    onHoverLost: () => setHovered(false),
  });

  const closeComposer = () => {
    setComposer(null);
    setText('');
    setTypingHere(false);
  };
  const toggleComposer = (mode: ComposerMode) => {
    if (composer === mode) closeComposer();
    else setComposer(mode);
  };

  const items = {
    recents: recentsOpen && payload && (
      <PetRecents
        key="recents"
        recents={payload.recents}
        onOpen={(id) => {
          setRecentsOpen(false);
          sendPetCommand({ type: 'open', threadId: id });
        }}
        onHide={() => {
          setRecentsOpen(false);
          sendPetCommand({ type: 'hide' });
        }}
      />
    ),
    card: cardVisible && card && (
      <PetCard
        key="card"
        card={card}
        approval={approval}
        hoverShown={hoverShown}
        onDismiss={() => setDismissed(cardKey)}
        onReply={() => setComposer('reply')}
        send={sendPetCommand}
      />
    ),
    figure: (
      <div
        key="figure"
        ref={figure}
        className="pet-figure"
        data-hit=""
        title={payload?.name ?? ''}
        onPointerDown={drag.onPointerDown}
        onPointerMove={drag.onPointerMove}
        onPointerUp={drag.onPointerUp}
        onPointerCancel={drag.onPointerCancel}
        onLostPointerCapture={drag.onLostPointerCapture}
      >
        <PetSprite animation={current} size={size} hold={hold} onEnd={onEnd} />
      </div>
    ),
    toolbar: (
      <PetToolbar
        key="toolbar"
        shown={toolbarShown}
        recentsOpen={recentsOpen}
        onNewChat={() => toggleComposer('new')}
        onOpen={() => sendPetCommand({ type: 'open', threadId: card?.threadId ?? null })}
        onRecents={() => setRecentsOpen((open) => !open)}
      />
    ),
    composer: composer && (
      <PetComposer
        key="composer"
        mode={composer}
        text={text}
        onText={setText}
        onKeystroke={() => setTypingHere(true)}
        onClose={closeComposer}
        onSubmit={(message) => {
          sendPetCommand({ type: 'send', text: message, threadId: composer === 'reply' ? (card?.threadId ?? null) : null });
          closeComposer();
        }}
      />
    ),
  };
  const order = below
    ? [items.figure, items.toolbar, items.composer, items.card, items.recents]
    : [items.recents, items.card, items.figure, items.toolbar, items.composer];
  return (
    <div className={`pet-stage${below ? ' below' : ''}`} data-mood={mood} data-animation={current}>
      {order}
    </div>
  );
}
