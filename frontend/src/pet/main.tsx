// The pet window's page. Until the pet itself lands it draws nothing: the
// window is transparent, so an empty page leaves the desktop showing through.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './pet.css';

function PetPlaceholder() {
  return null;
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PetPlaceholder />
    </StrictMode>,
  );
}
