import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { spriteSheetPng } from './spritesheet.mjs';

// Reads back the chunks of an 8-bit RGBA PNG whose lines use filter 0.
function decode(png) {
  const chunks = [];
  let at = 8;
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    chunks.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const header = chunks[0].data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const pixel = (x, y) => {
    const offset = y * (width * 4 + 1) + 1 + x * 4;
    return [...raw.subarray(offset, offset + 4)];
  };
  return { chunks, width, height, depth: header[8], colourType: header[9], raw, pixel };
}

describe('the sprite sheet', () => {
  const png = Buffer.from(spriteSheetPng());
  const sheet = decode(png);

  it('is a 768 × 1152 8-bit RGBA PNG', () => {
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect(sheet.chunks.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
    expect([sheet.width, sheet.height, sheet.depth, sheet.colourType]).toEqual([768, 1152, 8, 6]);
    expect(sheet.raw.length).toBe(1152 * (768 * 4 + 1));
  });

  it('is the same bytes every time', () => {
    expect(Buffer.from(spriteSheetPng()).equals(png)).toBe(true);
  });

  it('is transparent around the figure and draws something in every cell', () => {
    for (let row = 0; row < 9; row++) {
      for (let column = 0; column < 6; column++) {
        expect(sheet.pixel(column * 128, row * 128)[3]).toBe(0);
        let opaque = 0;
        for (let y = 0; y < 128; y += 4) {
          for (let x = 0; x < 128; x += 4) if (sheet.pixel(column * 128 + x, row * 128 + y)[3] === 255) opaque++;
        }
        expect(opaque, `cell ${row}/${column}`).toBeGreaterThan(100);
      }
    }
  });

  it('closes the eyes in idle frame 3 only', () => {
    const eyeColour = (column) => {
      let count = 0;
      for (let y = 0; y < 128; y++) {
        for (let x = 0; x < 128; x++) {
          const [r, g, b] = sheet.pixel(column * 128 + x, y);
          if (r === 255 && g === 236 && b === 160) count++;
        }
      }
      return count;
    };
    const open = eyeColour(2);
    expect(eyeColour(3)).toBeLessThan(open);
    expect(eyeColour(4)).toBe(open);
  });
});
