#!/usr/bin/env python3
"""Reads and mends the Mach-O files of the macOS plug-in, from Apple's
published layouts (<mach-o/loader.h>, <mach-o/fat.h>, <mach-o/nlist.h> and
the code signing blobs of <kern/cs_blobs.h>); nothing here needs macOS.

  macho.py fix-header FILE
      A thin file that leaves symbols to be looked up at load time must not
      claim MH_NOUNDEFS, which ld64.lld and zig's linker set regardless. The
      flag is cleared and, in a signed file, the page that holds the header
      is hashed anew in every code directory. Nothing changes in a file
      without the fault.

  macho.py verify-signature FILE [ARCH...]
      Checks the code signature of the slices of ARCH (arm64, x86_64; default
      arm64, which macOS runs only signed): an embedded signature at the end
      of the slice, an ad-hoc code directory with SHA-256 hashes, one hash per
      page up to the signature, every page hash and every special slot equal
      to the hash of what it covers, the executable segment that of __TEXT.
      Exit status 1 and a line per fault when anything differs.
"""
import hashlib
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
FAT_MAGIC_64 = 0xCAFEBABF
MH_MAGIC_64 = 0xFEEDFACF
MH_NOUNDEFS = 0x1
CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64"}

LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_CODE_SIGNATURE = 0x1D

N_EXT = 0x01
N_TYPE = 0x0E
N_UNDF = 0x0
DYNAMIC_LOOKUP_ORDINAL = 0xFE

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CSSLOT_ALTERNATE_CODEDIRECTORIES = 0x1000
CSSLOT_SIGNATURESLOT = 0x10000
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2
CS_SUPPORTSEXECSEG = 0x20400


class MachOError(Exception):
    pass


def slices(data):
    """(arch, offset, size) of each slice of a fat or thin file."""
    (magic,) = struct.unpack_from(">I", data, 0)
    if magic in (FAT_MAGIC, FAT_MAGIC_64):
        (count,) = struct.unpack_from(">I", data, 4)
        found = []
        for i in range(count):
            if magic == FAT_MAGIC:
                cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            else:
                cpu, _, offset, size, _, _ = struct.unpack_from(">iiQQII", data, 8 + 32 * i)
            found.append((CPU_TYPES.get(cpu & 0xFFFFFFFF, hex(cpu)), offset, size))
        return found
    thin = Thin(data, 0, len(data))
    return [(thin.arch, 0, len(data))]


class Thin:
    """One 64-bit little-endian Mach-O image at data[base:base + size]."""

    def __init__(self, data, base, size):
        self.data, self.base, self.size = data, base, size
        magic, cpu, _, self.filetype, ncmds, self.sizeofcmds, self.flags = struct.unpack_from(
            "<IiIIIII", data, base)
        if magic != MH_MAGIC_64:
            raise MachOError("not a 64-bit Mach-O image (magic %#x)" % magic)
        self.arch = CPU_TYPES.get(cpu & 0xFFFFFFFF, hex(cpu))
        self.commands = []
        at = base + 32
        for _ in range(ncmds):
            cmd, cmdsize = struct.unpack_from("<II", data, at)
            if cmdsize < 8 or at + cmdsize > base + 32 + self.sizeofcmds:
                raise MachOError("load command at %#x runs past the commands" % (at - base))
            self.commands.append((cmd, at))
            at += cmdsize

    def command(self, kind):
        return [at for cmd, at in self.commands if cmd == kind]

    def segment(self, name):
        for at in self.command(LC_SEGMENT_64):
            if self.data[at + 8:at + 24].rstrip(b"\0").decode() == name:
                _, _, fileoff, filesize = struct.unpack_from("<QQQQ", self.data, at + 24)
                return fileoff, filesize
        return None

    def dynamic_lookups(self):
        """Undefined symbols that dyld looks up in every loaded image."""
        names = []
        for at in self.command(LC_SYMTAB):
            symoff, nsyms, stroff, strsize = struct.unpack_from("<IIII", self.data, at + 8)
            for i in range(nsyms):
                strx, ntype, _, desc, _ = struct.unpack_from("<IBBHQ", self.data, self.base + symoff + 16 * i)
                undefined = ntype & N_EXT and ntype & N_TYPE == N_UNDF
                if undefined and desc >> 8 == DYNAMIC_LOOKUP_ORDINAL:
                    end = self.data.index(b"\0", self.base + stroff + strx)
                    names.append(self.data[self.base + stroff + strx:end].decode())
        return names

    def signature(self):
        """(offset in the slice, size) of the embedded signature, or None."""
        found = self.command(LC_CODE_SIGNATURE)
        if not found:
            return None
        return struct.unpack_from("<II", self.data, found[0] + 8)

    def blobs(self):
        """{slot type: (offset in the file, length)} of the signature's blobs."""
        dataoff, datasize = self.signature()
        at = self.base + dataoff
        magic, length, count = struct.unpack_from(">III", self.data, at)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            raise MachOError("the signature is not an embedded signature (magic %#x)" % magic)
        if length > datasize or 12 + 8 * count > length:
            raise MachOError("the signature's super blob (%d bytes, %d blobs) overruns its %d bytes"
                             % (length, count, datasize))
        found = {}
        for i in range(count):
            kind, offset = struct.unpack_from(">II", self.data, at + 12 + 8 * i)
            if offset + 8 > length:
                raise MachOError("blob %#x lies outside the signature" % kind)
            (blob_length,) = struct.unpack_from(">I", self.data, at + offset + 4)
            if offset + blob_length > length:
                raise MachOError("blob %#x runs past the signature" % kind)
            found[kind] = (at + offset, blob_length)
        return found

    def code_directories(self):
        blobs = self.blobs()
        return [(kind, blobs[kind][0]) for kind in sorted(blobs)
                if kind == CSSLOT_CODEDIRECTORY or
                CSSLOT_ALTERNATE_CODEDIRECTORIES <= kind < CSSLOT_ALTERNATE_CODEDIRECTORIES + 5]


class CodeDirectory:
    def __init__(self, data, at):
        (self.magic, self.length, self.version, self.flags, self.hash_offset, self.ident_offset,
         self.n_special, self.n_code, self.code_limit, self.hash_size, self.hash_type, _,
         page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", data, at)
        self.page_size = 1 << page_shift if page_shift else 0
        self.data, self.at = data, at
        if self.version >= CS_SUPPORTSEXECSEG:
            self.exec_seg_base, self.exec_seg_limit = struct.unpack_from(">QQ", data, at + 64)

    def slot(self, index):
        """Where the hash of code slot INDEX (special slots below 0) lies."""
        return self.at + self.hash_offset + index * self.hash_size

    def identifier(self):
        end = self.data.index(b"\0", self.at + self.ident_offset)
        return self.data[self.at + self.ident_offset:end].decode()


def page_hash(thin, cd, page):
    start = thin.base + page * cd.page_size
    end = thin.base + min((page + 1) * cd.page_size, cd.code_limit)
    return hashlib.sha256(thin.data[start:end]).digest()


def fix_header(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if struct.unpack_from(">I", data, 0)[0] in (FAT_MAGIC, FAT_MAGIC_64):
        raise MachOError("fix-header takes a thin file, before the slices are merged")
    thin = Thin(data, 0, len(data))
    lookups = thin.dynamic_lookups()
    if not (thin.flags & MH_NOUNDEFS and lookups):
        return
    struct.pack_into("<I", data, 24, thin.flags & ~MH_NOUNDEFS)
    rehashed = ""
    if thin.signature():
        header_end = 32 + thin.sizeofcmds
        for _, at in thin.code_directories():
            cd = CodeDirectory(data, at)
            if cd.hash_type != CS_HASHTYPE_SHA256 or cd.hash_size != 32:
                raise MachOError("a code directory with hash type %d: not re-hashed" % cd.hash_type)
            pages = range((header_end + cd.page_size - 1) // cd.page_size)
            for page in pages:
                data[cd.slot(page):cd.slot(page) + 32] = page_hash(thin, cd, page)
            rehashed = ", page%s %s re-hashed" % ("s" if len(pages) > 1 else "",
                                                    ", ".join(str(p) for p in pages))
    with open(path, "wb") as f:
        f.write(data)
    print("macho: %s: MH_NOUNDEFS cleared (%d symbols looked up at load time)%s"
          % (path, len(lookups), rehashed))


def signature_faults(thin):
    """The faults of a slice's signature, and a summary when there are none."""
    signature = thin.signature()
    if not signature:
        return ["no LC_CODE_SIGNATURE"], ""
    dataoff, datasize = signature
    if dataoff + datasize > thin.size:
        return ["the signature (%d bytes at %d) runs past the slice's %d bytes"
                % (datasize, dataoff, thin.size)], ""
    blobs = thin.blobs()
    cds = thin.code_directories()
    if not cds or cds[0][0] != CSSLOT_CODEDIRECTORY:
        return ["no code directory in the signature's slot 0"], ""
    faults = []
    if not any(CodeDirectory(thin.data, at).hash_type == CS_HASHTYPE_SHA256 for _, at in cds):
        faults.append("no code directory hashes with SHA-256")
    text = thin.segment("__TEXT")
    summary = ""
    for kind, at in cds:
        cd = CodeDirectory(thin.data, at)
        name = "code directory %#x" % kind
        if cd.magic != CSMAGIC_CODEDIRECTORY:
            faults.append("%s: magic %#x" % (name, cd.magic))
            continue
        if cd.hash_type != CS_HASHTYPE_SHA256 or cd.hash_size != 32:
            faults.append("%s: hash type %d of %d bytes, not SHA-256" % (name, cd.hash_type, cd.hash_size))
            continue
        if not cd.flags & CS_ADHOC:
            faults.append("%s: not ad-hoc (flags %#x)" % (name, cd.flags))
        if cd.code_limit != dataoff:
            faults.append("%s: covers %d bytes, the signature starts at %d" % (name, cd.code_limit, dataoff))
        if cd.page_size not in (4096, 16384):
            faults.append("%s: page size %d" % (name, cd.page_size))
            continue
        pages = (cd.code_limit + cd.page_size - 1) // cd.page_size
        if cd.n_code != pages:
            faults.append("%s: %d page hashes for %d pages" % (name, cd.n_code, pages))
        if cd.hash_offset + cd.n_code * cd.hash_size > cd.length or cd.n_special * cd.hash_size > cd.hash_offset:
            faults.append("%s: its hashes lie outside it" % name)
            continue
        bad = [page for page in range(min(cd.n_code, pages))
               if thin.data[cd.slot(page):cd.slot(page) + 32] != page_hash(thin, cd, page)]
        if bad:
            faults.append("%s: %d of %d page hashes differ from the pages (first: page %d)"
                          % (name, len(bad), pages, bad[0]))
        for special in range(1, cd.n_special + 1):
            stored = bytes(thin.data[cd.slot(-special):cd.slot(-special) + 32])
            if special in blobs:
                start, length = blobs[special]
                if stored != hashlib.sha256(thin.data[start:start + length]).digest():
                    faults.append("%s: special slot %d differs from blob %d" % (name, special, special))
            elif stored != bytes(32):
                faults.append("%s: special slot %d hashes a blob that is not there" % (name, special))
        if cd.version >= CS_SUPPORTSEXECSEG and text and \
                (cd.exec_seg_base, cd.exec_seg_limit) != (text[0], text[1]):
            faults.append("%s: executable segment %d+%d, __TEXT is %d+%d"
                          % (name, cd.exec_seg_base, cd.exec_seg_limit, text[0], text[1]))
        if kind == CSSLOT_CODEDIRECTORY:
            summary = "ad-hoc, identifier %s, %d pages of %d bytes, SHA-256" % (
                cd.identifier(), pages, cd.page_size)
    if CSSLOT_SIGNATURESLOT in blobs and blobs[CSSLOT_SIGNATURESLOT][1] > 8:
        faults.append("a CMS signature in an ad-hoc signature")
    return faults, summary


def verify_signature(path, archs):
    with open(path, "rb") as f:
        data = f.read()
    found = slices(data)
    faults = []
    for arch in archs:
        matching = [(offset, size) for name, offset, size in found if name == arch]
        if not matching:
            faults.append("%s: no %s slice" % (path, arch))
        for offset, size in matching:
            try:
                problems, summary = signature_faults(Thin(data, offset, size))
            except (MachOError, struct.error, ValueError) as e:
                problems, summary = [str(e)], ""
            faults += ["%s (%s): %s" % (path, arch, p) for p in problems]
            if not problems:
                print("%s (%s): signature valid: %s" % (path, arch, summary))
    for fault in faults:
        print(fault, file=sys.stderr)
    return not faults


def main(argv):
    if len(argv) >= 2 and argv[0] == "fix-header":
        for path in argv[1:]:
            fix_header(path)
        return 0
    if len(argv) >= 2 and argv[0] == "verify-signature":
        return 0 if verify_signature(argv[1], argv[2:] or ["arm64"]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except MachOError as e:
        print("macho: %s" % e, file=sys.stderr)
        sys.exit(1)
