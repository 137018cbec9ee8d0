// The repaired file as a download: the chosen file's own bytes, in slices
// of the File, with the stretches the repair wrote laid in between, so the
// whole file is never copied into memory. Type application/octet-stream so
// that no browser adds an extension to the name.

// `written`: [{ offset (decimal string), bytes }], ascending and apart, as
// the module gives them. Null if they do not fit the file, which the page
// then treats as a failed run.
function repairedBlob(file, size, written) {
  const parts = [];
  let position = 0;
  for (const stretch of written) {
    const offset = Number(stretch.offset);
    if (!Number.isSafeInteger(offset) || offset < position || offset + stretch.bytes.length > size) {
      return null;
    }
    parts.push(file.slice(position, offset), stretch.bytes);
    position = offset + stretch.bytes.length;
  }
  parts.push(file.slice(position, size));
  return new Blob(parts, { type: 'application/octet-stream' });
}

// The one link that offers a repaired file. An object URL is released only
// once its download has had time to start: Firefox loses a download whose
// URL goes at once. So a clicked offer's URL is revoked a minute after the
// click (and the link given a fresh one if it still stands), an unclicked
// one when the offer is withdrawn.
const REVOKE_AFTER_CLICK_MS = 60000;

function downloadOffer(link) {
  let offer = null;

  link.addEventListener('click', () => {
    if (offer === null || offer.clicked) {
      return;
    }
    const clicked = offer;
    clicked.clicked = true;
    setTimeout(() => {
      URL.revokeObjectURL(clicked.url);
      if (offer === clicked) {
        offer = { blob: clicked.blob, url: URL.createObjectURL(clicked.blob), clicked: false };
        link.href = offer.url;
      }
    }, REVOKE_AFTER_CLICK_MS);
  });

  return {
    show(blob, name) {
      this.withdraw();
      offer = { blob, url: URL.createObjectURL(blob), clicked: false };
      link.href = offer.url;
      link.download = name;
      link.textContent = `Download the repaired ${name}`;
      link.hidden = false;
    },
    withdraw() {
      if (offer !== null && !offer.clicked) {
        URL.revokeObjectURL(offer.url);
      }
      offer = null;
      link.hidden = true;
      link.removeAttribute('href');
      link.removeAttribute('download');
    },
  };
}
