#include "screen/cp437.h"

#include <array>
#include <string_view>

namespace varnelodium {
namespace {

// 0x00..0x1F: the glyphs the PC shows for the control bytes (0x00 as a blank).
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// 0x80..0xFF: accented letters, box drawing, block elements, Greek and mathematics (0xFF, the
// no-break space, as a blank).
constexpr std::array<char32_t, 128> kHighGlyphs = {
    // 0x80
    U'\u00C7',
    U'\u00FC',
    U'\u00E9',
    U'\u00E2',
    U'\u00E4',
    U'\u00E0',
    U'\u00E5',
    U'\u00E7',
    U'\u00EA',
    U'\u00EB',
    U'\u00E8',
    U'\u00EF',
    U'\u00EE',
    U'\u00EC',
    U'\u00C4',
    U'\u00C5',
    // 0x90
    U'\u00C9',
    U'\u00E6',
    U'\u00C6',
    U'\u00F4',
    U'\u00F6',
    U'\u00F2',
    U'\u00FB',
    U'\u00F9',
    U'\u00FF',
    U'\u00D6',
    U'\u00DC',
    U'\u00A2',
    U'\u00A3',
    U'\u00A5',
    U'\u20A7',
    U'\u0192',
    // 0xA0
    U'\u00E1',
    U'\u00ED',
    U'\u00F3',
    U'\u00FA',
    U'\u00F1',
    U'\u00D1',
    U'\u00AA',
    U'\u00BA',
    U'\u00BF',
    U'\u2310',
    U'\u00AC',
    U'\u00BD',
    U'\u00BC',
    U'\u00A1',
    U'\u00AB',
    U'\u00BB',
    // 0xB0
    U'\u2591',
    U'\u2592',
    U'\u2593',
    U'\u2502',
    U'\u2524',
    U'\u2561',
    U'\u2562',
    U'\u2556',
    U'\u2555',
    U'\u2563',
    U'\u2551',
    U'\u2557',
    U'\u255D',
    U'\u255C',
    U'\u255B',
    U'\u2510',
    // 0xC0
    U'\u2514',
    U'\u2534',
    U'\u252C',
    U'\u251C',
    U'\u2500',
    U'\u253C',
    U'\u255E',
    U'\u255F',
    U'\u255A',
    U'\u2554',
    U'\u2569',
    U'\u2566',
    U'\u2560',
    U'\u2550',
    U'\u256C',
    U'\u2567',
    // 0xD0
    U'\u2568',
    U'\u2564',
    U'\u2565',
    U'\u2559',
    U'\u2558',
    U'\u2552',
    U'\u2553',
    U'\u256B',
    U'\u256A',
    U'\u2518',
    U'\u250C',
    U'\u2588',
    U'\u2584',
    U'\u258C',
    U'\u2590',
    U'\u2580',
    // 0xE0
    U'\u03B1',
    U'\u00DF',
    U'\u0393',
    U'\u03C0',
    U'\u03A3',
    U'\u03C3',
    U'\u00B5',
    U'\u03C4',
    U'\u03A6',
    U'\u0398',
    U'\u03A9',
    U'\u03B4',
    U'\u221E',
    U'\u03C6',
    U'\u03B5',
    U'\u2229',
    // 0xF0
    U'\u2261',
    U'\u00B1',
    U'\u2265',
    U'\u2264',
    U'\u2320',
    U'\u2321',
    U'\u00F7',
    U'\u2248',
    U'\u00B0',
    U'\u2219',
    U'\u00B7',
    U'\u221A',
    U'\u207F',
    U'\u00B2',
    U'\u25A0',
    U' ',
};

// ASCII look-alikes for the bytes outside 0x20..0x7E, where the alternate set has nothing closer.
constexpr std::string_view kLowAscii = " ???????#oO????*><|!PS_|^v><L-^v";
static_assert(kLowAscii.size() == 32);
constexpr std::string_view kHighAscii =
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--?\?!<>"  // 0xA0
    "###|++++++|+++++"   // 0xB0
    "++++-+++++++++++"   // 0xC0
    "+++++++++++#####"   // 0xD0
    "aBGpSsutFOOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0
static_assert(kHighAscii.size() == 128);

// Bytes drawn from the alternate character set: the box drawing (double lines as single ones),
// shades, blocks, arrows and the few symbols the set has.
struct AlternateGlyph {
  std::uint8_t Byte;
  char Letter;
};
constexpr AlternateGlyph kAlternateGlyphs[] = {
    {0x04, '`'}, {0x07, '~'}, {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','}, {0x1E, '-'},
    {0x1F, '.'}, {0x9C, '}'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xB3, 'x'}, {0xB4, 'u'},
    {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'}, {0xB9, 'u'}, {0xBA, 'x'}, {0xBB, 'k'},
    {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xC1, 'v'}, {0xC2, 'w'},
    {0xC3, 't'}, {0xC4, 'q'}, {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'}, {0xC8, 'm'}, {0xC9, 'l'},
    {0xCA, 'v'}, {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'}, {0xCE, 'n'}, {0xCF, 'v'}, {0xD0, 'v'},
    {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'}, {0xD7, 'n'},
    {0xD8, 'n'}, {0xD9, 'j'}, {0xDA, 'l'}, {0xDB, '0'}, {0xDC, '0'}, {0xDD, '0'}, {0xDE, '0'},
    {0xDF, '0'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'}, {0xF8, 'f'}, {0xF9, '~'},
    {0xFA, '~'}, {0xFE, '0'},
};

struct Glyph {
  char32_t Unicode = U' ';
  Cp437Fallback Fallback;
};

constexpr std::array<Glyph, 256> BuildGlyphs() {
  std::array<Glyph, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    Glyph& glyph = glyphs[static_cast<std::size_t>(byte)];
    if (byte < 0x20) {
      glyph.Unicode = kLowGlyphs[static_cast<std::size_t>(byte)];
      glyph.Fallback.Character = kLowAscii[static_cast<std::size_t>(byte)];
    } else if (byte < 0x7F) {
      glyph.Unicode = static_cast<char32_t>(byte);
      glyph.Fallback.Character = static_cast<char>(byte);
    } else if (byte == 0x7F) {
      glyph.Unicode = U'\u2302';  // the house
      glyph.Fallback.Character = '^';
    } else {
      glyph.Unicode = kHighGlyphs[static_cast<std::size_t>(byte - 0x80)];
      glyph.Fallback.Character = kHighAscii[static_cast<std::size_t>(byte - 0x80)];
    }
  }
  for (const AlternateGlyph& alternate : kAlternateGlyphs) {
    glyphs[alternate.Byte].Fallback = Cp437Fallback{alternate.Letter, true};
  }
  return glyphs;
}

constexpr std::array<Glyph, 256> kGlyphs = BuildGlyphs();

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kGlyphs[byte].Unicode;
}

Cp437Fallback Cp437ToFallback(std::uint8_t byte) {
  return kGlyphs[byte].Fallback;
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != 0xFF && kGlyphs[static_cast<std::size_t>(byte)].Unicode == character) {
      return static_cast<std::uint8_t>(byte);
    }
  }
  return std::nullopt;
}

}  // namespace varnelodium
