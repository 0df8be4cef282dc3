#include "platform/country.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cstdint>
#include <cstring>
#include <langinfo.h>

namespace qora::platform {

namespace {
CountryInfo g_country;
bool g_loaded = false;

// Code page 437 case map above 127 (accented letters with a case pair).
const unsigned char kUpper437[128] = {
    0x80, 0x9A, 0x90, 0x83, 0x8E, 0x85, 0x8F, 0x80, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x93, 0x99, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Code page 850 case map above 127.
const unsigned char kUpper850[128] = {
    0x80, 0x9A, 0x90, 0xB6, 0x8E, 0xB7, 0x8F, 0x80, 0xD2, 0xD3, 0xD4, 0xD8, 0xD7, 0xDE, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0xE2, 0x99, 0xE3, 0xEA, 0xEB, 0x98, 0x99, 0x9A, 0x9D, 0x9C, 0x9D, 0x9E, 0x9F,
    0xB5, 0xD6, 0xE0, 0xE9, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD1, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE5, 0xE5, 0xE6, 0xE8, 0xE8, 0xE9, 0xEA, 0xEB, 0xED, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,};

unsigned g_codePage = 437;
const unsigned char* g_upper = kUpper437;

// C.UTF-8 numbers and times are those of C: no locale data to load for it.
bool IsPlainLocale(const char* v) {
  return !v || !*v || !std::strcmp(v, "C") || !std::strcmp(v, "POSIX") || !std::strcmp(v, "C.UTF-8") ||
         !std::strcmp(v, "C.utf8");
}

// The locale of one category as the environment names it.
const char* LocaleFor(const char* category) {
  const char* v = std::getenv("LC_ALL");
  if (v && *v) return v;
  v = std::getenv(category);
  if (v && *v) return v;
  return std::getenv("LANG");
}

void Load() {
  CountryInfo c;
  // Only numbers and times matter; the C locale gives the defaults without
  // loading any locale data.
  if (!IsPlainLocale(LocaleFor("LC_NUMERIC")) || !IsPlainLocale(LocaleFor("LC_TIME"))) {
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc) {
      if (const char* t = nl_langinfo_l(THOUSEP, loc); t && t[0] && !(t[0] & 0x80) && !t[1]) c.thousandsSep = t[0];
      if (const char* d = nl_langinfo_l(RADIXCHAR, loc); d && d[0] && !d[1]) c.decimalSep = d[0];
      if (const char* fmt = nl_langinfo_l(D_FMT, loc); fmt && std::strcmp(fmt, "%m/%d/%y") != 0) {
        const char* pd = std::strstr(fmt, "%d");
        const char* pm = std::strstr(fmt, "%m");
        const char* py = std::strstr(fmt, "%y");
        if (!py) py = std::strstr(fmt, "%Y");
        if (pd && pm && py) {
          if (py < pm && pm < pd) c.dateOrder = 2;
          else if (pd < pm) c.dateOrder = 1;
          else c.dateOrder = 0;
          const char* first = pd < pm ? pd : pm;
          if (py < first) first = py;
          if (first[2] && first[2] != '%') c.dateSep = first[2];
        }
      }
      if (const char* tf = nl_langinfo_l(T_FMT, loc); tf) {
        if (std::strstr(tf, "%I") || std::strstr(tf, "%r")) c.clock12 = true;
        const char* ph = std::strstr(tf, "%H");
        if (!ph) ph = std::strstr(tf, "%I");
        if (ph && ph[2] && ph[2] != '%') c.timeSep = ph[2];
      }
      freelocale(loc);
    }
  }
  g_country = c;
  g_loaded = true;
}
}  // namespace

const CountryInfo& GetCountryInfo() {
  if (!g_loaded) Load();
  return g_country;
}

void RefreshCountryInfo() {
  if (!g_loaded) Load();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string UpperCopy(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return u;
}

unsigned char UpperCharHigh(unsigned char c) { return g_upper[c - 0x80]; }

unsigned char LowerCharHigh(unsigned char c) {
  for (int i = 0; i < 128; ++i)
    if (g_upper[i] == c && i + 0x80 != c) return static_cast<unsigned char>(i + 0x80);
  return c;
}

unsigned ProcessCodePage() { return g_codePage; }

size_t PreparedCodePages(unsigned* pages, size_t capacity) {
  static constexpr unsigned kPrepared[] = {437, 850};
  size_t n = 0;
  for (unsigned p : kPrepared)
    if (n < capacity) pages[n++] = p;
  return n;
}

uint32_t SetProcessCodePage(unsigned page) {
  if (page == 437) g_upper = kUpper437;
  else if (page == 850) g_upper = kUpper850;
  else return ERROR_INVALID_CODE_PAGE;
  g_codePage = page;
  // The country information is taken again for the new page.
  g_loaded = false;
  Load();
  return 0;
}


}  // namespace qora::platform
