// What the page must say of a table's levels in decibels of full scale,
// worked out here from the bytes: the value table's dB cells and the
// sentence under each chart.
export const FULL_SCALE = 65535;
// Differences from this size up are marked in the chart.
export const AUDIBLE_DB = 1;

export const decibels = (level) => (level === 0 ? -Infinity : 20 * Math.log10(level / FULL_SCALE));
export const difference = (found, ref) => (found === ref ? 0 : decibels(found) - decibels(ref));

// Numbers as the page prints them: a minus sign (U+2212), never a hyphen.
export const MINUS = '\u2212';
const oneDecimal = (value) => (Math.abs(value) < 0.05 ? '0.0' : value.toFixed(1).replace('-', MINUS));
export const decibelText = (level) => (level === 0 ? 'silence' : oneDecimal(decibels(level)));
export function differenceText(value) {
  if (value === Infinity) return '+∞';
  if (value === -Infinity) return `${MINUS}∞`;
  const text = oneDecimal(value);
  return value > 0 && text !== '0.0' ? `+${text}` : text;
}

// The entry that differs most (the first of equals), and those that differ
// by AUDIBLE_DB or more with the sign of their difference.
export function deviations(found, ref) {
  const changes = found.map((level, k) => difference(level, ref[k]));
  const most = changes.reduce((best, change, k) => (Math.abs(change) > Math.abs(changes[best]) ? k : best), 0);
  const audible = changes.flatMap((change, k) => (Math.abs(change) >= AUDIBLE_DB ? [[k, Math.sign(change)]] : []));
  return { changes, most, audible };
}

// The sentence under a chart.
export function summaryText(found, ref) {
  const { changes, most, audible } = deviations(found, ref);
  const change = changes[most];
  const amount = Math.abs(change) < 0.05 ? 'less than 0.1' : Math.abs(change).toFixed(1);
  const where = change === 0 ? "Every entry is at the reference's level."
    : change === Infinity ? `Where it differs most, entry ${most} sounds at ${decibelText(found[most])} dB where the reference is silent.`
      : change === -Infinity ? `Where it differs most, entry ${most} is silent where the reference is at ${decibelText(ref[most])} dB.`
        : `Where it differs most, entry ${most} is ${amount} dB ${change > 0 ? 'louder' : 'quieter'} than the reference.`;
  const entries = audible.map(([k]) => k);
  const list = entries.length === 1 ? `${entries[0]}` : `${entries.slice(0, -1).join(', ')} and ${entries.at(-1)}`;
  // The one audible entry, when it is the one named first, is not named again.
  const marked = entries.length === 0 ? `No entry differs by ${AUDIBLE_DB} dB or more.`
    : entries.length === 1 && entries[0] === most ? `No other entry differs by ${AUDIBLE_DB} dB or more.`
    : `${entries.length === 1 ? 'Entry' : 'Entries'} ${list} ${entries.length === 1 ? 'differs' : 'differ'} by ${AUDIBLE_DB} dB or more.`;
  return `${where} ${marked}`;
}
