// Draws the pet's sprite sheet from shapes in code (no image goes in) and
// encodes it as an 8-bit RGBA PNG: 6 frames by 9 animations of 128 × 128
// cells, transparent around the figure, one animation per row in the order of
// the animator's table. The figure is drawn on a 32 × 32 grid per cell and
// every grid pixel is a 4 × 4 block, which gives the pixel-art look. The
// output depends on nothing but this file, so every build emits the same bytes.
//
//   node scripts/spritesheet.mjs out.png
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const cell = 128;
export const columns = 6;
export const rows = 9;
const grid = 32;
const block = cell / grid;

// Rows, as the animator names them.
const animationRows = [
  'idle',
  'walk-right',
  'walk-left',
  'wave',
  'jump',
  'working-enter',
  'working',
  'prompt-watch-left',
  'prompt-watch-right',
];

const colours = {
  outline: [58, 8, 8, 255],
  red: [193, 22, 21, 255],
  light: [230, 26, 26, 255],
  dark: [122, 14, 14, 255],
  face: [36, 20, 24, 255],
  eye: [255, 236, 160, 255],
  metal: [152, 156, 168, 255],
  screen: [120, 200, 255, 255],
  laptop: [70, 74, 86, 255],
  shadow: [0, 0, 0, 70],
};

// One cell's 32 × 32 grid of colours (null: transparent).
function makeCanvas() {
  const pixels = new Array(grid * grid).fill(null);
  const set = (x, y, colour) => {
    if (x < 0 || y < 0 || x >= grid || y >= grid) return;
    pixels[y * grid + x] = colour;
  };
  const rect = (x, y, w, h, colour) => {
    for (let j = y; j < y + h; j++) for (let i = x; i < x + w; i++) set(i, j, colour);
  };
  // Fills the pixels whose centres lie inside the polygon (even-odd rule).
  const polygon = (points, colour) => {
    for (let y = 0; y < grid; y++) {
      for (let x = 0; x < grid; x++) {
        const px = x + 0.5;
        const py = y + 0.5;
        let inside = false;
        for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
          const [xi, yi] = points[i];
          const [xj, yj] = points[j];
          if (yi > py !== yj > py && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
        }
        if (inside) set(x, y, colour);
      }
    }
  };
  return { pixels, set, rect, polygon };
}

// The pose of one frame: offsets of the parts and what the hands and eyes do.
function poseFor(animation, frame) {
  const bob = [0, 0, 1, 1, 1, 0][frame];
  const pose = {
    dy: 0,
    headDy: 0,
    look: 0,
    eyesClosed: false,
    leftArm: 'down',
    rightArm: 'down',
    legs: 0,
    laptop: 0,
    facing: 0,
    squash: false,
  };
  switch (animation) {
    case 'idle':
      pose.headDy = bob;
      pose.eyesClosed = frame === 3;
      break;
    case 'walk-right':
    case 'walk-left':
      pose.facing = animation === 'walk-right' ? 1 : -1;
      pose.look = pose.facing;
      pose.legs = [1, 2, 1, -1, -2, -1][frame];
      pose.dy = frame % 3 === 1 ? -1 : 0;
      pose.leftArm = pose.legs > 0 ? 'forward' : 'back';
      pose.rightArm = pose.legs > 0 ? 'back' : 'forward';
      break;
    case 'wave':
      pose.rightArm = frame % 2 === 0 ? 'up' : 'wave';
      pose.headDy = frame === 5 ? 1 : 0;
      break;
    case 'jump':
      pose.dy = [0, -2, -4, -5, -3, 0][frame];
      pose.squash = frame === 0 || frame === 5;
      pose.leftArm = frame >= 1 && frame <= 4 ? 'up' : 'down';
      pose.rightArm = pose.leftArm;
      break;
    case 'working-enter':
      pose.laptop = [1, 2, 3, 4, 4, 4][frame];
      pose.leftArm = frame >= 3 ? 'type' : 'down';
      pose.rightArm = frame >= 4 ? 'type' : 'down';
      pose.headDy = frame >= 2 ? 1 : 0;
      break;
    case 'working':
      pose.laptop = 4;
      pose.headDy = 1;
      pose.leftArm = frame % 2 === 0 ? 'type' : 'typeUp';
      pose.rightArm = frame % 2 === 0 ? 'typeUp' : 'type';
      break;
    case 'prompt-watch-left':
    case 'prompt-watch-right':
      pose.look = animation === 'prompt-watch-left' ? -1 : 1;
      pose.headDy = bob;
      pose.eyesClosed = frame === 3;
      break;
  }
  return pose;
}

function drawArm(canvas, side, state, shoulderX, shoulderY) {
  const { rect } = canvas;
  const out = side < 0 ? shoulderX - 2 : shoulderX;
  switch (state) {
    case 'up':
      rect(out, shoulderY - 6, 2, 7, colours.dark);
      rect(out, shoulderY - 8, 2, 2, colours.metal);
      break;
    case 'wave':
      rect(out + side * 1, shoulderY - 6, 2, 7, colours.dark);
      rect(out + side * 2, shoulderY - 8, 2, 2, colours.metal);
      break;
    case 'forward':
      rect(out, shoulderY, 2, 5, colours.dark);
      rect(out + 1, shoulderY + 5, 2, 2, colours.metal);
      break;
    case 'back':
      rect(out, shoulderY, 2, 5, colours.dark);
      rect(out - 1, shoulderY + 5, 2, 2, colours.metal);
      break;
    case 'type':
      rect(out, shoulderY, 2, 4, colours.dark);
      rect(out - side * 2, shoulderY + 4, 3, 2, colours.metal);
      break;
    case 'typeUp':
      rect(out, shoulderY, 2, 3, colours.dark);
      rect(out - side * 2, shoulderY + 3, 3, 2, colours.metal);
      break;
    default:
      rect(out, shoulderY, 2, 6, colours.dark);
      rect(out, shoulderY + 6, 2, 2, colours.metal);
  }
}

// The red robot with a hexagonal head, in one pose.
function drawFigure(canvas, pose) {
  const { rect, polygon, set } = canvas;
  const base = pose.dy;
  // Shadow on the ground stays put while the figure jumps.
  rect(10, 30, 12, 1, colours.shadow);

  // Legs.
  const legTop = 23 + base;
  const leftLeg = Math.max(0, pose.legs);
  const rightLeg = Math.max(0, -pose.legs);
  rect(12 + (pose.legs > 0 ? pose.facing : 0), legTop, 3, 6 - leftLeg, colours.dark);
  rect(17 + (pose.legs < 0 ? pose.facing : 0), legTop, 3, 6 - rightLeg, colours.dark);
  rect(11 + (pose.legs > 0 ? pose.facing : 0), legTop + 6 - leftLeg, 4, 1, colours.outline);
  rect(17 + (pose.legs < 0 ? pose.facing : 0), legTop + 6 - rightLeg, 4, 1, colours.outline);

  // Body: a rounded box with a lighter chest plate.
  const bodyTop = (pose.squash ? 16 : 15) + base;
  const bodyHeight = pose.squash ? 8 : 9;
  rect(9, bodyTop + 1, 14, bodyHeight - 2, colours.outline);
  rect(10, bodyTop, 12, bodyHeight, colours.outline);
  rect(10, bodyTop + 1, 12, bodyHeight - 2, colours.red);
  rect(13, bodyTop + 2, 6, 3, colours.light);
  set(15, bodyTop + 3, colours.eye);
  set(16, bodyTop + 3, colours.eye);

  // Arms.
  drawArm(canvas, -1, pose.leftArm, 9, bodyTop + 1);
  drawArm(canvas, 1, pose.rightArm, 23, bodyTop + 1);

  // Head: a hexagon with flat top and bottom, a dark face plate and the eyes.
  const headTop = 3 + base + pose.headDy + (pose.squash ? 1 : 0);
  const cx = 16 + pose.facing;
  const hexagon = (inset, colour) =>
    polygon(
      [
        [cx - 5 + inset, headTop + inset],
        [cx + 5 - inset, headTop + inset],
        [cx + 9 - inset, headTop + 6],
        [cx + 5 - inset, headTop + 12 - inset],
        [cx - 5 + inset, headTop + 12 - inset],
        [cx - 9 + inset, headTop + 6],
      ],
      colour,
    );
  hexagon(0, colours.outline);
  hexagon(1, colours.red);
  hexagon(3, colours.face);
  rect(cx - 4, headTop + 1, 8, 1, colours.light);
  // Antenna.
  rect(cx, headTop - 3, 1, 3, colours.metal);
  rect(cx - 1, headTop - 4, 3, 2, colours.light);

  const eyeY = headTop + 5;
  const eyeX = cx + pose.look * 2;
  if (pose.eyesClosed) {
    rect(eyeX - 4, eyeY + 1, 3, 1, colours.eye);
    rect(eyeX + 1, eyeY + 1, 3, 1, colours.eye);
  } else {
    rect(eyeX - 4, eyeY, 2, 3, colours.eye);
    rect(eyeX + 2, eyeY, 2, 3, colours.eye);
  }

  // The laptop rises in front of the body while the robot sets to work.
  if (pose.laptop > 0) {
    const lift = 4 - pose.laptop;
    rect(8, 26 + lift, 16, 2, colours.laptop);
    rect(10, 21 + lift, 12, 5, colours.laptop);
    rect(11, 22 + lift, 10, 3, pose.laptop === 4 ? colours.screen : colours.face);
  }
}

// The whole sheet as RGBA bytes, row by row.
export function drawSpriteSheet() {
  const width = cell * columns;
  const height = cell * rows;
  const rgba = new Uint8Array(width * height * 4);
  animationRows.forEach((animation, row) => {
    for (let frame = 0; frame < columns; frame++) {
      const canvas = makeCanvas();
      drawFigure(canvas, poseFor(animation, frame));
      for (let gy = 0; gy < grid; gy++) {
        for (let gx = 0; gx < grid; gx++) {
          const colour = canvas.pixels[gy * grid + gx];
          if (!colour) continue;
          for (let by = 0; by < block; by++) {
            const y = row * cell + gy * block + by;
            for (let bx = 0; bx < block; bx++) {
              const x = frame * cell + gx * block + bx;
              rgba.set(colour, (y * width + x) * 4);
            }
          }
        }
      }
    }
  });
  return { width, height, rgba };
}

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// An 8-bit RGBA PNG, no interlace, every scan line with filter 0.
export function encodePng({ width, height, rgba }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // colour type RGBA
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export function spriteSheetPng() {
  return encodePng(drawSpriteSheet());
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node scripts/spritesheet.mjs OUT.png');
    process.exit(2);
  }
  writeFileSync(out, spriteSheetPng());
}
