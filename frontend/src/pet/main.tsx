// The pet window's page (see pet_page.tsx).
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PetPage } from './pet_page';
import './pet.css';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PetPage />
    </StrictMode>,
  );
}
