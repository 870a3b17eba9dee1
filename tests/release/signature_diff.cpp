// Compares a DLL with its Authenticode-signed copy. Signing may change four
// things and nothing else: the PE checksum, the certificate-table entry of the
// data directory, the zero padding that aligns the table to 8 bytes, and the
// certificate table appended at the end of the file.
//   signature_diff UNSIGNED SIGNED
// Prints each changed range; exit 0 when only those changed, 1 when anything
// else differs or the signed parts are malformed, 2 when a file is no PE image.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool read(const char* path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::uint32_t u16(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Where the fields that signing writes sit in one image.
struct Layout {
    std::size_t checksum = 0;   // the optional header's CheckSum
    std::size_t security = 0;   // data directory entry 4: file offset and size of the certificates
    std::size_t headersEnd = 0; // end of the section table
};

bool parse(const Bytes& b, Layout& layout, std::string& why) {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        why = "no MZ header";
        return false;
    }
    const std::size_t pe = u32(b, 0x3c);
    if (pe > b.size() || b.size() - pe < 24 + 2 || u32(b, pe) != 0x00004550) {
        why = "no PE signature";
        return false;
    }
    const std::size_t optional = pe + 24;
    const std::uint32_t sections = u16(b, pe + 6);
    const std::uint32_t optionalSize = u16(b, pe + 20);
    const std::uint32_t magic = u16(b, optional);
    // The directories follow the fixed part: 96 bytes in PE32, 112 in PE32+.
    std::size_t directories;
    if (magic == 0x10b) {
        directories = optional + 96;
    } else if (magic == 0x20b) {
        directories = optional + 112;
    } else {
        why = "unknown optional header magic";
        return false;
    }
    layout.checksum = optional + 64;
    layout.security = directories + 4 * 8;
    layout.headersEnd = optional + optionalSize + sections * 40;
    if (layout.security + 8 > optional + optionalSize || layout.headersEnd > b.size()) {
        why = "headers cut short";
        return false;
    }
    return true;
}

// The checksum that the image loader and signing tools compute: 16-bit words
// summed with end-around carry, the CheckSum field counted as zero, plus the
// file's length.
std::uint32_t peChecksum(Bytes b, std::size_t checksumAt) {
    for (int i = 0; i < 4; ++i) {
        b[checksumAt + i] = 0;
    }
    const std::size_t length = b.size();
    if (length % 2 != 0) {
        b.push_back(0);
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 2) {
        sum += u16(b, i);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + length);
}

bool inField(std::size_t at, std::size_t field, std::size_t length) {
    return at >= field && at < field + length;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: signature_diff UNSIGNED SIGNED\n");
        return 2;
    }
    Bytes plain, signed_;
    Layout layout, signedLayout;
    std::string why;
    for (int i = 1; i <= 2; ++i) {
        Bytes& bytes = i == 1 ? plain : signed_;
        Layout& into = i == 1 ? layout : signedLayout;
        if (!read(argv[i], bytes)) {
            std::printf("cannot read %s\n", argv[i]);
            return 2;
        }
        if (!parse(bytes, into, why)) {
            std::printf("%s is no PE image: %s\n", argv[i], why.c_str());
            return 2;
        }
    }
    if (layout.checksum != signedLayout.checksum || layout.security != signedLayout.security) {
        std::printf("the headers sit at different places\n");
        return 1;
    }
    if (u32(plain, layout.security) != 0 || u32(plain, layout.security + 4) != 0) {
        std::printf("the unsigned file already has a certificate table\n");
        return 1;
    }

    int faults = 0;
    // 1. Everything the unsigned file holds is unchanged but for the two fields.
    const std::size_t common = plain.size() < signed_.size() ? plain.size() : signed_.size();
    std::size_t differing = 0;
    for (std::size_t at = 0; at < common; ++at) {
        if (plain[at] != signed_[at] && !inField(at, layout.checksum, 4) && !inField(at, layout.security, 8)) {
            if (differing++ == 0) {
                std::printf("differs at offset 0x%zx (0x%02x, signed 0x%02x)\n", at, plain[at], signed_[at]);
            }
        }
    }
    if (differing > 0) {
        std::printf("%zu bytes differ outside the checksum and the certificate-table entry\n", differing);
        ++faults;
    }
    if (signed_.size() <= plain.size()) {
        std::printf("the signed file is no longer than the unsigned one\n");
        return 1;
    }

    // 2. The certificate table: 8-aligned, right after the unsigned bytes and
    // zero padding, and running to the end of the file.
    const std::size_t tableAt = u32(signed_, layout.security);
    const std::size_t tableSize = u32(signed_, layout.security + 4);
    std::printf("certificate-table entry: offset 0x%zx, %zu bytes\n", tableAt, tableSize);
    if (tableAt % 8 != 0 || tableAt < plain.size() || tableAt - plain.size() >= 8) {
        std::printf("the table does not start at the next 8-byte boundary after 0x%zx\n", plain.size());
        ++faults;
    } else {
        std::size_t nonzero = 0;
        for (std::size_t at = plain.size(); at < tableAt; ++at) {
            nonzero += signed_[at] != 0;
        }
        std::printf("padding: %zu bytes\n", tableAt - plain.size());
        if (nonzero > 0) {
            std::printf("%zu padding bytes are not zero\n", nonzero);
            ++faults;
        }
    }
    if (tableAt > signed_.size() || tableSize != signed_.size() - tableAt) {
        std::printf("the table does not run to the end of the file (%zu bytes)\n", signed_.size());
        ++faults;
    } else {
        // Each entry: length, revision 2.0, type PKCS#7 signed data, padded to 8.
        std::size_t at = tableAt, entries = 0;
        while (at < signed_.size()) {
            const std::size_t length = signed_.size() - at >= 8 ? u32(signed_, at) : 0;
            if (length <= 8 || length > signed_.size() - at || u16(signed_, at + 4) != 0x0200 ||
                u16(signed_, at + 6) != 0x0002) {
                std::printf("malformed certificate entry at 0x%zx\n", at);
                ++faults;
                break;
            }
            ++entries;
            at += (length + 7) & ~static_cast<std::size_t>(7);
        }
        std::printf("certificate entries: %zu\n", entries);
    }

    // 3. The checksum is that of the signed file.
    const std::uint32_t stored = u32(signed_, layout.checksum);
    const std::uint32_t computed = peChecksum(signed_, layout.checksum);
    std::printf("checksum: 0x%08x, signed 0x%08x\n", u32(plain, layout.checksum), stored);
    if (stored != computed) {
        std::printf("the signed checksum 0x%08x is not the file's, 0x%08x\n", stored, computed);
        ++faults;
    }
    return faults == 0 ? 0 : 1;
}
