import { SearchIcon } from '../widgets';

// A page's search box; `label` is its name and placeholder.
export function SearchField({ label, value, onChange }: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <label className="search-field">
      <SearchIcon size={16} />
      <input className="field" aria-label={label} placeholder={label} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
