// The sprite sheet the build draws (see vite.config.ts): its address.
declare module 'virtual:pet-sprite-sheet' {
  const url: string;
  export default url;
}
