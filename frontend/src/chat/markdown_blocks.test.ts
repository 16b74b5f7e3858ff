import { describe, expect, it } from 'vitest';
import { GrowingPieces, markdownBlocks, markdownPieces } from './markdown_blocks';

describe('markdownBlocks', () => {
  const cases: [string, string, string[]][] = [
    ['paragraphs', 'One.\n\nTwo.\n\nThree\n', ['One.\n\n', 'Two.\n\n', 'Three\n']],
    ['the last line must be complete', 'One.\n\nTwo', ['One.\n\nTwo']],
    ['a partial next line is not cut', 'One.\n\n1', ['One.\n\n1']],
    ['a list stays whole', '- a\n\n- b\n\nAfter\n', ['- a\n\n- b\n\n', 'After\n']],
    ['an ordered list stays whole', '1. a\n\n2) b\n\nEnd\n', ['1. a\n\n2) b\n\n', 'End\n']],
    ['indented continuation stays', '- a\n\n  more\n\nEnd\n', ['- a\n\n  more\n\n', 'End\n']],
    ['fenced code keeps its blank lines', 'Intro\n\n```ts\na\n\nb\n```\n\nAfter\n', ['Intro\n\n', '```ts\na\n\nb\n```\n\n', 'After\n']],
    ['an open fence holds the rest', '```\ncode\n\nmore\n', ['```\ncode\n\nmore\n']],
    ['a longer closing fence closes', '~~~~\nx\n\ny\n~~~~~\n\nz\n', ['~~~~\nx\n\ny\n~~~~~\n\n', 'z\n']],
    ['another fence character does not close', '```\nx\n~~~\n\ny\n', ['```\nx\n~~~\n\ny\n']],
    ['inline backticks are no fence', '```a`b\n\nNext\n', ['```a`b\n\n', 'Next\n']],
    ['reference definitions keep the text whole', 'See [x].\n\nMore\n\n[x]: http://a\n', ['See [x].\n\nMore\n\n[x]: http://a\n']],
    ['footnotes keep the text whole', 'A[^1]\n\nB\n\n[^1]: note\n', ['A[^1]\n\nB\n\n[^1]: note\n']],
    ['empty', '', ['']],
  ];
  it.each(cases)('%s', (_name, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(markdownBlocks(text).join('')).toBe(text);
  });

  it('never moves a cut as the text grows', () => {
    const full = 'Para one with src/a.ts.\n\n- item\n- item\n\n```\ncode\n\n```\n\n# Head\n\nTail text';
    let stable: string[] = [];
    for (let n = 1; n <= full.length; n++) {
      const blocks = markdownBlocks(full.slice(0, n));
      expect(blocks.slice(0, stable.length)).toEqual(stable);
      stable = blocks.slice(0, -1);
    }
  });
});

describe('markdownPieces', () => {
  const text = 'aaaa\n\nbb\n\ncccccc\n\nd\n\ntail';
  const cases: [number, string[]][] = [
    [1, ['aaaa\n\n', 'bb\n\n', 'cccccc\n\n', 'd\n\ntail']],
    [6, ['aaaa\n\n', 'bb\n\ncccccc\n\n', 'd\n\ntail']],
    [100, [text]],
  ];
  it.each(cases)('groups finished blocks of at least %d characters', (min, pieces) => {
    expect(markdownPieces(text, min)).toEqual(pieces);
  });

  it('keeps finished pieces as the text grows', () => {
    const full = 'One paragraph here.\n\n- a\n- b\n\nAnother one.\n\n```\nx\n\n```\n\nLast words';
    let stable: string[] = [];
    for (let n = 1; n <= full.length; n++) {
      const pieces = markdownPieces(full.slice(0, n), 12);
      expect(pieces.slice(0, stable.length)).toEqual(stable);
      expect(pieces.join('')).toBe(full.slice(0, n));
      stable = pieces.slice(0, -1);
    }
  });

  it('cuts a growing text incrementally as a fresh cut would, and starts afresh for another text', () => {
    const full = 'One paragraph here.\n\n- a\n- b\n\n```\nx\n\n```\n\nAnother one.\n\nLast words\n\nAnd more.';
    const growing = new GrowingPieces(12);
    const texts: string[] = [];
    for (let n = 0; n <= full.length; n += 3) texts.push(full.slice(0, n));
    texts.push(full, 'Something else.\n\nEntirely.', 'Something else.\n\nEntirely.\n\n[x]: http://a\n', full);
    for (const text of texts) expect(growing.pieces(text), text).toEqual(markdownPieces(text, 12));
  });
});
