#pragma once
// Test and benchmark helper: writes Compound File Binary files, MS-OVBA
// compressed containers, dir streams and whole VBA projects, so tests can
// build well-formed inputs and then patch single bytes into hostile ones.
// Included only by tests and benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_cfb {

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void set_u16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void set_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get_u32(const Bytes& b, size_t at) {
  return uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
         uint32_t{b.at(at + 3)} << 24;
}
inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes& b, std::string_view more) { b.insert(b.end(), more.begin(), more.end()); }

// ASCII (and Latin-1 in UTF-8) text to UTF-16LE code units, enough for names.
inline Bytes utf16le(std::string_view ascii) {
  Bytes out;
  for (unsigned char c : ascii) put_u16(out, c);
  return out;
}

// UTF-8 text of the Basic Multilingual Plane to UTF-16LE code units.
inline Bytes utf16le_of_utf8(std::string_view text) {
  Bytes out;
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    uint16_t unit = b0;
    size_t length = 1;
    if (b0 >= 0xE0) {
      unit = static_cast<uint16_t>((b0 & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F));
      length = 3;
    } else if (b0 >= 0xC0) {
      unit = static_cast<uint16_t>((b0 & 0x1F) << 6 | (text[i + 1] & 0x3F));
      length = 2;
    }
    put_u16(out, unit);
    i += length;
  }
  return out;
}

// ---------------------------------------------------------------------------
// MS-OVBA compression.

// Compresses `data` into a container; every chunk is a compressed chunk
// except full chunks whose tokens would not fit, which are stored raw.
inline Bytes ovba_compress(const Bytes& data) {
  Bytes out{0x01};
  size_t pos = 0;
  do {
    const size_t chunk_len = std::min<size_t>(4096, data.size() - pos);
    const uint8_t* chunk = data.data() + pos;
    Bytes body;
    size_t i = 0;
    // Hash chains over 3-byte prefixes inside the chunk.
    std::vector<int> head(4096, -1), prev(chunk_len, -1);
    auto hash = [&](size_t k) {
      return ((chunk[k] << 4) ^ (chunk[k + 1] << 2) ^ chunk[k + 2]) & 4095;
    };
    while (i < chunk_len) {
      const size_t flag_at = body.size();
      body.push_back(0);
      for (int bit = 0; bit < 8 && i < chunk_len; ++bit) {
        size_t best_len = 0, best_off = 0;
        if (i > 0 && i + 3 <= chunk_len) {
          unsigned bit_count = 4;
          while ((size_t{1} << bit_count) < i) ++bit_count;
          const size_t max_off = size_t{1} << bit_count;
          const size_t max_len = std::min<size_t>((0xFFFFu >> bit_count) + 3, chunk_len - i);
          int probes = 64;
          for (int cand = head[hash(i)]; cand >= 0 && probes-- > 0; cand = prev[cand]) {
            const size_t off = i - static_cast<size_t>(cand);
            if (off > max_off) break;
            size_t len = 0;
            while (len < max_len && chunk[cand + len] == chunk[i + len]) ++len;
            if (len > best_len) {
              best_len = len;
              best_off = off;
            }
          }
          if (best_len >= 3) {
            const uint16_t token = static_cast<uint16_t>(((best_off - 1) << (16 - bit_count)) |
                                                         (best_len - 3));
            body[flag_at] |= static_cast<uint8_t>(1u << bit);
            put_u16(body, token);
          }
        }
        const size_t step = best_len >= 3 ? best_len : 1;
        if (step == 1) body.push_back(chunk[i]);
        for (size_t k = i; k < i + step; ++k) {
          if (k + 3 <= chunk_len) {
            const int h = hash(k);
            prev[k] = head[h];
            head[h] = static_cast<int>(k);
          }
        }
        i += step;
      }
    }
    if (body.size() > 4096) {
      if (chunk_len != 4096) throw std::logic_error("incompressible short chunk");
      put_u16(out, 0x3FFF);  // raw chunk: size field 0xFFF, signature 0b011, flag 0
      out.insert(out.end(), chunk, chunk + 4096);
    } else {
      put_u16(out, static_cast<uint16_t>(0xB000 | (body.size() + 2 - 3)));
      append(out, body);
    }
    pos += chunk_len;
  } while (pos < data.size());
  if (data.empty()) out.resize(1);
  return out;
}

// A container of `chunks` full chunks of one repeated byte, six bytes each
// (a literal and one copy of 4095 bytes): 4096 output bytes per chunk, so
// sources of many megabytes cost a few hundred kilobytes to build.
inline Bytes ovba_repeated_chunks(uint8_t value, size_t chunks) {
  Bytes out{0x01};
  out.reserve(1 + 6 * chunks);
  for (size_t i = 0; i < chunks; ++i) {
    put_u16(out, 0xB003);  // compressed, four bytes of data
    out.push_back(0x02);   // a literal, then a copy token
    out.push_back(value);
    put_u16(out, 0x0FFC);  // offset 1, length 4095
  }
  return out;
}

// A container of one compressed chunk holding `body` (flag bytes and tokens
// as given), for hand-made token sequences.
inline Bytes ovba_chunk(const Bytes& body) {
  Bytes out{0x01};
  put_u16(out, static_cast<uint16_t>(0xB000 | (body.size() + 2 - 3)));
  append(out, body);
  return out;
}

// ---------------------------------------------------------------------------
// Compound files.

struct Node {
  std::string name;
  uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  Bytes data;
  std::vector<int> children;
};

struct Layout {
  Bytes file;
  uint32_t sector_size = 512;
  uint32_t first_directory_sector = 0;
  // Byte offset of directory entry k (the directory is written contiguously).
  size_t entry_offset(uint32_t k) const {
    return size_t{first_directory_sector + 1} * sector_size + size_t{k} * 128;
  }
  // Sets the sibling and child links of entry k.
  void set_links(uint32_t k, uint32_t left, uint32_t right, uint32_t child) {
    set_u32(file, entry_offset(k) + 68, left);
    set_u32(file, entry_offset(k) + 72, right);
    set_u32(file, entry_offset(k) + 76, child);
  }
};

// Builds a compound file; entry ids follow the order of creation (root 0).
class CfbBuilder {
 public:
  explicit CfbBuilder(int version = 3) : version_(version) {
    nodes_.push_back(Node{"Root Entry", 5, {}, {}});
  }

  int add_storage(int parent, std::string name) {
    nodes_.push_back(Node{std::move(name), 1, {}, {}});
    nodes_[parent].children.push_back(static_cast<int>(nodes_.size() - 1));
    return static_cast<int>(nodes_.size() - 1);
  }
  int add_stream(int parent, std::string name, Bytes data) {
    nodes_.push_back(Node{std::move(name), 2, std::move(data), {}});
    nodes_[parent].children.push_back(static_cast<int>(nodes_.size() - 1));
    return static_cast<int>(nodes_.size() - 1);
  }
  // Adds storages along a "/"-separated path (reusing existing ones) and
  // returns the last.
  int storage_path(std::string_view path) {
    int current = 0;
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string part(path.substr(0, slash));
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      int found = -1;
      for (int c : nodes_[current].children) {
        if (nodes_[c].type == 1 && nodes_[c].name == part) found = c;
      }
      current = found >= 0 ? found : add_storage(current, part);
    }
    return current;
  }
  int add_stream_at(std::string_view path, Bytes data) {
    const size_t slash = path.rfind('/');
    const int parent = slash == std::string_view::npos ? 0 : storage_path(path.substr(0, slash));
    return add_stream(parent, std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)),
                      std::move(data));
  }

  Layout build() const {
    const uint32_t ss = version_ == 4 ? 4096 : 512;
    const uint32_t per = ss / 4;
    // Mini stream and mini FAT.
    Bytes mini_stream;
    std::vector<uint32_t> mini_fat;
    std::vector<uint32_t> start(nodes_.size(), 0xFFFFFFFE);
    for (size_t k = 1; k < nodes_.size(); ++k) {
      const Node& n = nodes_[k];
      if (n.type != 2 || n.data.empty() || n.data.size() >= 4096) continue;
      const uint32_t first = static_cast<uint32_t>(mini_stream.size() / 64);
      const uint32_t count = static_cast<uint32_t>((n.data.size() + 63) / 64);
      start[k] = first;
      for (uint32_t i = 0; i < count; ++i) mini_fat.push_back(i + 1 < count ? first + i + 1 : 0xFFFFFFFE);
      append(mini_stream, n.data);
      mini_stream.resize(size_t{first + count} * 64, 0);
    }
    // Sector plan: big streams, mini stream, mini FAT, directory, FAT, DIFAT.
    std::vector<std::pair<uint32_t, uint32_t>> chains;  // (first sector, count)
    uint32_t next = 0;
    auto plan = [&](size_t bytes) {
      const uint32_t count = static_cast<uint32_t>((bytes + ss - 1) / ss);
      chains.push_back({count ? next : 0xFFFFFFFE, count});
      next += count;
      return chains.back().first;
    };
    std::vector<uint32_t> big_start(nodes_.size(), 0xFFFFFFFE);
    for (size_t k = 1; k < nodes_.size(); ++k) {
      if (nodes_[k].type == 2 && nodes_[k].data.size() >= 4096) big_start[k] = plan(nodes_[k].data.size());
    }
    const uint32_t mini_stream_start = plan(mini_stream.size());
    const uint32_t mini_fat_start = plan(mini_fat.size() * 4);
    const uint32_t mini_fat_sectors = static_cast<uint32_t>((mini_fat.size() * 4 + ss - 1) / ss);
    const uint32_t dir_start = plan(nodes_.size() * 128);
    const uint32_t content = next;
    uint32_t fat_count = 1, difat_count = 0;
    while (true) {
      difat_count = fat_count > 109 ? (fat_count - 109 + per - 2) / (per - 1) : 0;
      if (uint64_t{fat_count} * per >= uint64_t{content} + fat_count + difat_count) break;
      ++fat_count;
    }
    const uint32_t fat_start = content;
    const uint32_t difat_start = content + fat_count;
    const uint32_t total = content + fat_count + difat_count;

    std::vector<uint32_t> fat(size_t{fat_count} * per, 0xFFFFFFFF);
    for (auto [first, count] : chains) {
      for (uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : 0xFFFFFFFE;
    }
    for (uint32_t i = 0; i < fat_count; ++i) fat[fat_start + i] = 0xFFFFFFFD;
    for (uint32_t i = 0; i < difat_count; ++i) fat[difat_start + i] = 0xFFFFFFFC;

    Layout layout;
    layout.sector_size = ss;
    layout.first_directory_sector = dir_start;
    Bytes& f = layout.file;
    f.assign(size_t{total + 1} * ss, 0);
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(f.data(), sig, 8);
    set_u16(f, 24, 0x3E);
    set_u16(f, 26, static_cast<uint16_t>(version_));
    set_u16(f, 28, 0xFFFE);
    set_u16(f, 30, version_ == 4 ? 12 : 9);
    set_u16(f, 32, 6);
    set_u32(f, 44, fat_count);
    set_u32(f, 48, dir_start);
    set_u32(f, 56, 4096);
    set_u32(f, 60, mini_fat.empty() ? 0xFFFFFFFE : mini_fat_start);
    set_u32(f, 64, mini_fat_sectors);
    set_u32(f, 68, difat_count ? difat_start : 0xFFFFFFFE);
    set_u32(f, 72, difat_count);
    for (uint32_t i = 0; i < 109; ++i) set_u32(f, 76 + 4 * i, i < fat_count ? fat_start + i : 0xFFFFFFFF);
    auto sector_at = [&](uint32_t n) { return size_t{n + 1} * ss; };
    for (uint32_t d = 0; d < difat_count; ++d) {
      const size_t at = sector_at(difat_start + d);
      for (uint32_t k = 0; k + 1 < per; ++k) {
        const uint32_t index = 109 + d * (per - 1) + k;
        set_u32(f, at + 4 * k, index < fat_count ? fat_start + index : 0xFFFFFFFF);
      }
      set_u32(f, at + 4 * (per - 1), d + 1 < difat_count ? difat_start + d + 1 : 0xFFFFFFFE);
    }
    for (size_t i = 0; i < fat.size(); ++i) set_u32(f, sector_at(fat_start) + 4 * i, fat[i]);
    for (size_t k = 1; k < nodes_.size(); ++k) {
      if (big_start[k] != 0xFFFFFFFE) {
        std::copy(nodes_[k].data.begin(), nodes_[k].data.end(), f.begin() + sector_at(big_start[k]));
      }
    }
    std::copy(mini_stream.begin(), mini_stream.end(), f.begin() + sector_at(mini_stream_start));
    for (size_t i = 0; i < mini_fat.size(); ++i) set_u32(f, sector_at(mini_fat_start) + 4 * i, mini_fat[i]);

    // Directory: every storage's children as a balanced binary tree.
    std::vector<uint32_t> left(nodes_.size(), 0xFFFFFFFF), right(nodes_.size(), 0xFFFFFFFF),
        child(nodes_.size(), 0xFFFFFFFF);
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const auto& kids = nodes_[k].children;
      if (!kids.empty()) child[k] = static_cast<uint32_t>(balance(kids, 0, kids.size(), left, right));
    }
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const Node& n = nodes_[k];
      const size_t at = layout.entry_offset(static_cast<uint32_t>(k));
      const Bytes name = utf16le(n.name);
      std::copy(name.begin(), name.end(), f.begin() + at);
      set_u16(f, at + 64, static_cast<uint16_t>(name.size() + 2));
      f[at + 66] = n.type;
      f[at + 67] = 1;  // black
      set_u32(f, at + 68, left[k]);
      set_u32(f, at + 72, right[k]);
      set_u32(f, at + 76, child[k]);
      uint32_t first = 0;
      uint64_t size = 0;
      if (n.type == 5) {
        first = mini_stream.empty() ? 0xFFFFFFFE : mini_stream_start;
        size = mini_stream.size();
      } else if (n.type == 2) {
        first = n.data.size() >= 4096 ? big_start[k] : start[k];
        if (n.data.empty()) first = 0xFFFFFFFE;
        size = n.data.size();
      }
      set_u32(f, at + 116, first);
      set_u32(f, at + 120, static_cast<uint32_t>(size));
      set_u32(f, at + 124, static_cast<uint32_t>(size >> 32));
    }
    return layout;
  }

 private:
  int balance(const std::vector<int>& kids, size_t lo, size_t hi, std::vector<uint32_t>& left,
              std::vector<uint32_t>& right) const {
    const size_t mid = lo + (hi - lo) / 2;
    const int id = kids[mid];
    if (lo < mid) left[id] = static_cast<uint32_t>(balance(kids, lo, mid, left, right));
    if (mid + 1 < hi) right[id] = static_cast<uint32_t>(balance(kids, mid + 1, hi, left, right));
    return id;
  }

  int version_;
  std::vector<Node> nodes_;
};

// ---------------------------------------------------------------------------
// dir stream records.

// A fixed or variable record: id, 32-bit size, data.
inline void dir_record(Bytes& b, uint16_t id, const Bytes& data) {
  put_u16(b, id);
  put_u32(b, static_cast<uint32_t>(data.size()));
  append(b, data);
}
inline Bytes le32(uint32_t v) {
  Bytes b;
  put_u32(b, v);
  return b;
}
inline Bytes le16(uint16_t v) {
  Bytes b;
  put_u16(b, v);
  return b;
}

struct DirProjectInfo {
  uint32_t system_kind = 1;
  bool compat_version = true;
  uint16_t code_page = 1252;
  Bytes name = bytes_of("VBAProject");
  std::optional<Bytes> constants;  // code-page text of PROJECTCONSTANTS
};

// The project information records, up to and including PROJECTCONSTANTS.
inline Bytes dir_project_information(const DirProjectInfo& info) {
  Bytes b;
  dir_record(b, 0x0001, le32(info.system_kind));
  if (info.compat_version) dir_record(b, 0x004A, le32(0x3A));
  dir_record(b, 0x0002, le32(0x409));
  dir_record(b, 0x0014, le32(0x409));
  dir_record(b, 0x0003, le16(info.code_page));
  dir_record(b, 0x0004, info.name);
  dir_record(b, 0x0005, {});
  dir_record(b, 0x0040, {});
  dir_record(b, 0x0006, {});
  dir_record(b, 0x003D, {});
  dir_record(b, 0x0007, le32(0));
  dir_record(b, 0x0008, le32(0));
  put_u16(b, 0x0009);
  put_u32(b, 4);
  put_u32(b, 0x5B09A6C1);
  put_u16(b, 6);
  if (info.constants) {
    dir_record(b, 0x000C, *info.constants);
    Bytes wide;
    for (uint8_t c : *info.constants) put_u16(wide, c);
    dir_record(b, 0x003C, wide);
  }
  return b;
}

// A REFERENCENAME record (code-page name and its UTF-16 twin).
inline Bytes dir_reference_name(std::string_view name) {
  Bytes b;
  dir_record(b, 0x0016, bytes_of(name));
  dir_record(b, 0x003E, utf16le(name));
  return b;
}

// A REFERENCEREGISTERED record with the given libid.
inline Bytes dir_reference_registered(std::string_view libid) {
  Bytes body;
  put_u32(body, static_cast<uint32_t>(libid.size()));
  append(body, libid);
  put_u32(body, 0);
  put_u16(body, 0);
  Bytes b;
  dir_record(b, 0x000D, body);
  return b;
}

// A REFERENCEPROJECT record.
inline Bytes dir_reference_project(std::string_view absolute, std::string_view relative,
                                   uint32_t major, uint16_t minor) {
  Bytes body;
  put_u32(body, static_cast<uint32_t>(absolute.size()));
  append(body, absolute);
  put_u32(body, static_cast<uint32_t>(relative.size()));
  append(body, relative);
  put_u32(body, major);
  put_u16(body, minor);
  Bytes b;
  dir_record(b, 0x000E, body);
  return b;
}

// PROJECTMODULES and PROJECTCOOKIE.
inline Bytes dir_modules_header(uint16_t count) {
  Bytes b;
  dir_record(b, 0x000F, le16(count));
  dir_record(b, 0x0013, le16(0xFFFF));
  return b;
}

struct DirModule {
  std::string name;
  std::string stream_name;  // empty: same as name
  std::optional<uint32_t> offset = 0;
  bool procedural = true;
  bool unicode_name = true;
  std::string unicode_text{};  // MODULENAMEUNICODE as UTF-8; empty: the name
};

inline Bytes dir_module(const DirModule& m) {
  const std::string stream = m.stream_name.empty() ? m.name : m.stream_name;
  Bytes b;
  dir_record(b, 0x0019, bytes_of(m.name));
  if (m.unicode_name) dir_record(b, 0x0047, m.unicode_text.empty() ? utf16le(m.name) : utf16le_of_utf8(m.unicode_text));
  dir_record(b, 0x001A, bytes_of(stream));
  dir_record(b, 0x0032, utf16le(stream));
  dir_record(b, 0x001C, {});
  dir_record(b, 0x0048, {});
  if (m.offset) dir_record(b, 0x0031, le32(*m.offset));
  dir_record(b, 0x001E, le32(0));
  dir_record(b, 0x002C, le16(0xFFFF));
  dir_record(b, m.procedural ? 0x0021 : 0x0022, {});
  put_u16(b, 0x002B);
  put_u32(b, 0);
  return b;
}

inline Bytes dir_terminator() {
  Bytes b;
  put_u16(b, 0x0010);
  put_u32(b, 0);
  return b;
}

// ---------------------------------------------------------------------------
// The PROJECT stream's CMG, DPB and GC values.

// `data` encrypted as the editor stores it: seed, version 2, project key,
// (seed & 6) / 2 ignored bytes (zeros here), the 32-bit length and the data,
// each byte masked by the two encrypted bytes and the plain byte before it;
// as upper-case hexadecimal text.
inline std::string encrypt_project_value(const Bytes& data, uint8_t seed = 0x0E, uint8_t project_key = 0xDF) {
  const uint8_t version_enc = seed ^ 2, key_enc = seed ^ project_key;
  Bytes out{seed, version_enc, key_enc};
  uint8_t plain_before = project_key, enc_before = key_enc, enc_two_before = version_enc;
  auto put = [&](uint8_t plain) {
    const uint8_t enc = plain ^ static_cast<uint8_t>(enc_two_before + plain_before);
    out.push_back(enc);
    enc_two_before = enc_before;
    enc_before = enc;
    plain_before = plain;
  };
  for (int i = 0; i < (seed & 6) / 2; ++i) put(0);
  for (int k = 0; k < 4; ++k) put(static_cast<uint8_t>(data.size() >> (8 * k)));
  for (uint8_t b : data) put(b);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : out) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// A password's 29-byte hash record as DPB holds it: reserved 0xFF, the
// null-byte flags, a 4-byte key, a 20-byte hash and a terminating zero.
inline Bytes password_hash_record() {
  Bytes b(4, 0xFF);
  for (uint8_t i = 0; i < 24; ++i) b.push_back(0x31 + i);
  b.push_back(0);
  return b;
}

// ---------------------------------------------------------------------------
// Whole projects.

struct ProjectModule {
  std::string name;
  std::string source;    // module text as stored (code-page bytes)
  Bytes cache;           // performance cache before the text offset
  bool procedural = true;
  std::string unicode_name{};  // MODULENAMEUNICODE as UTF-8; empty: the name
};

struct ProjectSpec {
  std::string storage = "VBA";       // path of the VBA storage
  std::string project_parent;        // storage holding PROJECT ("" for the root)
  uint16_t code_page = 1252;
  std::vector<ProjectModule> modules;
  std::optional<std::string> project_text;  // PROJECT stream; default lists every module
  bool vba_project_stream = true;
  Bytes references;                   // reference records placed before PROJECTMODULES
  std::optional<Bytes> constants;
  int version = 3;
  // Compressed sources stored as given, by module name, instead of the
  // compression of the module's source text.
  std::map<std::string, Bytes> stored_sources;
};

inline Bytes vba_project_header(uint16_t version = 0x00B2) {
  Bytes b;
  put_u16(b, 0x61CC);
  put_u16(b, version);
  b.push_back(0x00);
  put_u16(b, 0x0003);
  return b;
}

inline Bytes project_dir_stream(const ProjectSpec& spec) {
  DirProjectInfo info;
  info.code_page = spec.code_page;
  info.constants = spec.constants;
  Bytes dir = dir_project_information(info);
  append(dir, spec.references);
  append(dir, dir_modules_header(static_cast<uint16_t>(spec.modules.size())));
  for (const ProjectModule& m : spec.modules) {
    DirModule d;
    d.name = m.name;
    d.offset = static_cast<uint32_t>(m.cache.size());
    d.procedural = m.procedural;
    d.unicode_text = m.unicode_name;
    append(dir, dir_module(d));
  }
  append(dir, dir_terminator());
  return dir;
}

inline std::string default_project_text(const ProjectSpec& spec) {
  std::string text = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
  for (const ProjectModule& m : spec.modules) {
    text += (m.procedural ? "Module=" : "Document=") + m.name + (m.procedural ? "" : "/&H00000000") + "\r\n";
  }
  text += "Name=\"VBAProject\"\r\nHelpContextID=\"0\"\r\n\r\n[Host Extender Info]\r\n";
  return text;
}

// Adds the VBA storage and PROJECT stream of `spec` to a builder.
inline void add_project(CfbBuilder& builder, const ProjectSpec& spec) {
  const std::string prefix = spec.storage.empty() ? "" : spec.storage + "/";
  builder.add_stream_at(prefix + "dir", ovba_compress(project_dir_stream(spec)));
  if (spec.vba_project_stream) builder.add_stream_at(prefix + "_VBA_PROJECT", vba_project_header());
  for (const ProjectModule& m : spec.modules) {
    Bytes stream = m.cache;
    const auto stored = spec.stored_sources.find(m.name);
    append(stream, stored != spec.stored_sources.end() ? stored->second : ovba_compress(bytes_of(m.source)));
    builder.add_stream_at(prefix + m.name, stream);
  }
  const std::string project_path =
      spec.project_parent.empty() ? "PROJECT" : spec.project_parent + "/PROJECT";
  builder.add_stream_at(project_path, bytes_of(spec.project_text ? *spec.project_text
                                                                  : default_project_text(spec)));
}

inline Bytes build_project(const ProjectSpec& spec) {
  CfbBuilder builder(spec.version);
  add_project(builder, spec);
  return builder.build().file;
}

}  // namespace test_cfb
