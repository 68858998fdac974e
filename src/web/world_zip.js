// A world from a zip: the zip "Download world" makes, or any zip holding
// MAP.DAT, TEXTURE.DAT and TEXTURE.PAL at its top or in one folder. The zip
// is read from its end: the central directory lists the members, each is
// asked about by the module's own rules (world/zip_members.h, through
// `rules`) before a byte of it is unpacked, and only the world's files of
// the chosen folder are read, each no further than the rules allowed. The
// unpacking itself is fflate's.
//
// readWorldZip(blob, rules) resolves to { folder, files: [{ name, bytes }] }
// (the members' own names, without their folder, in the zip's order), or
// rejects with a ZipRefusal whose message names the zip and the member.

export const kWorldNames = ['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'];

const kEndRecord = 0x06054b50;
const kEnd64Locator = 0x07064b50;
const kEnd64Record = 0x06064b50;
const kDirectoryEntry = 0x02014b50;
const kLocalHeader = 0x04034b50;
const kMostComment = 0xffff;
const kSlice = 4096;  // packed bytes given to the inflater at a time

export class ZipRefusal extends Error {}

export function isZipName(name) {
  return /\.zip$/i.test(name);
}

async function bytesOf(blob, start, end) {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

function crcTable() {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
}
let table = null;
function crc32(bytes) {
  table = table || crcTable();
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// The members the central directory lists.
async function listMembers(blob, refuse) {
  const tailStart = Math.max(0, blob.size - (22 + kMostComment));
  const tail = await bytesOf(blob, tailStart, blob.size);
  const view = new DataView(tail.buffer);
  let end = -1;
  for (let at = tail.length - 22; at >= 0; at--) {
    if (view.getUint32(at, true) === kEndRecord) {
      end = at;
      break;
    }
  }
  if (end < 0) refuse('not a zip (no end of its central directory)');
  let count = view.getUint16(end + 10, true);
  let size = view.getUint32(end + 12, true);
  let offset = view.getUint32(end + 16, true);
  if (count === 0xffff || size === 0xffffffff || offset === 0xffffffff) {
    // A zip64 end record, found through the locator just before the end record.
    if (end < 20 || view.getUint32(end - 20, true) !== kEnd64Locator) refuse('a zip64 end record is missing');
    const at = Number(view.getBigUint64(end - 20 + 8, true));
    const record = await bytesOf(blob, at, at + 56);
    const record64 = new DataView(record.buffer);
    if (record.length < 56 || record64.getUint32(0, true) !== kEnd64Record) refuse('its zip64 end record is damaged');
    count = Number(record64.getBigUint64(32, true));
    size = Number(record64.getBigUint64(40, true));
    offset = Number(record64.getBigUint64(48, true));
  }
  if (offset + size > blob.size || size > 64 * 1024 * 1024) refuse('its central directory lies outside the file');
  const directory = await bytesOf(blob, offset, offset + size);
  const entries = new DataView(directory.buffer);
  const members = [];
  const decoder = new TextDecoder('utf-8');
  for (let at = 0, n = 0; n < count; n++) {
    if (at + 46 > directory.length || entries.getUint32(at, true) !== kDirectoryEntry) {
      refuse(`its central directory is damaged at member ${n + 1}`);
    }
    const nameLength = entries.getUint16(at + 28, true);
    const extraLength = entries.getUint16(at + 30, true);
    const commentLength = entries.getUint16(at + 32, true);
    if (at + 46 + nameLength + extraLength + commentLength > directory.length) {
      refuse(`its central directory is damaged at member ${n + 1}`);
    }
    const member = {
      madeBy: entries.getUint8(at + 5),
      flags: entries.getUint16(at + 8, true),
      method: entries.getUint16(at + 10, true),
      crc: entries.getUint32(at + 16, true),
      packedSize: entries.getUint32(at + 20, true),
      size: entries.getUint32(at + 24, true),
      attributes: entries.getUint32(at + 38, true),
      local: entries.getUint32(at + 42, true),
      name: decoder.decode(directory.subarray(at + 46, at + 46 + nameLength)),
    };
    // Sizes and the offset past 32 bits are in the zip64 extra field, in this order.
    for (let e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
      const id = entries.getUint16(e, true);
      const length = entries.getUint16(e + 2, true);
      if (id === 1) {
        let field = e + 4;
        for (const key of ['size', 'packedSize', 'local']) {
          if (member[key] === 0xffffffff && field + 8 <= e + 4 + length) {
            member[key] = Number(entries.getBigUint64(field, true));
            field += 8;
          }
        }
      }
      e += 4 + length;
    }
    members.push(member);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return members;
}

// The member's bytes, unpacked no further than its stated size.
async function unpack(blob, member, rules, refuse) {
  const header = await bytesOf(blob, member.local, member.local + 30);
  const local = new DataView(header.buffer);
  if (header.length < 30 || local.getUint32(0, true) !== kLocalHeader) refuse('its local header is damaged');
  const start = member.local + 30 + local.getUint16(26, true) + local.getUint16(28, true);
  if (start + member.packedSize > blob.size) refuse('its data runs past the end of the zip');
  const packed = await bytesOf(blob, start, start + member.packedSize);
  let bytes;
  if (member.method === 0) {
    bytes = packed;
  } else {
    bytes = new Uint8Array(member.size);
    let filled = 0;
    let over = false;
    const inflater = new rules.fflate.Inflate((chunk) => {
      if (filled + chunk.length > member.size) {
        over = true;
        return;
      }
      bytes.set(chunk, filled);
      filled += chunk.length;
    });
    try {
      for (let at = 0; at < packed.length && !over; at += kSlice) {
        inflater.push(packed.subarray(at, at + kSlice), at + kSlice >= packed.length);
      }
      if (packed.length === 0) inflater.push(packed, true);
    } catch (error) {
      refuse(`its packed data is damaged (${error.message})`);
    }
    if (over) refuse(`it unpacks to more than the ${member.size} bytes it states`);
    if (filled !== member.size) refuse(`it unpacks to ${filled} bytes, not the ${member.size} it states`);
  }
  if (crc32(bytes) !== member.crc) refuse('its check sum does not match its bytes');
  return bytes;
}

// rules: { refusal(member, read): reason or '', folder(names): { folder, problem } },
// the module's, and fflate, the zip library. `blob.name` names the zip in every message.
export async function readWorldZip(blob, rules) {
  const zipName = blob.name || 'the zip';
  const refuse = (what, member) => {
    throw new ZipRefusal(`${zipName}: ${member ? member.name + ': ' : ''}${what}; nothing was opened`);
  };
  const members = await listMembers(blob, refuse);
  for (const member of members) {
    const reason = rules.refusal(member, false);
    if (reason) refuse(reason, member);
  }
  const { folder, problem } = rules.folder(members.map((member) => member.name));
  if (problem) refuse(problem);
  const chosen = members.filter((member) => {
    if (!member.name.startsWith(folder)) return false;
    const base = member.name.slice(folder.length);
    return !base.includes('/') && kWorldNames.includes(base.toUpperCase());
  });
  // Each name once: a zip may hold a member twice, and the later one is the
  // one a zip tool would leave on disk.
  const byName = new Map();
  for (const member of chosen) byName.set(member.name, member);
  const files = [];
  for (const member of byName.values()) {
    const reason = rules.refusal(member, true);
    if (reason) refuse(reason, member);
    files.push({ name: member.name.slice(folder.length), bytes: await unpack(blob, member, rules, (what) => refuse(what, member)) });
  }
  return { folder, files };
}
