#include "phases/master/email_check.h"

namespace kerv::phases {

namespace {

/// The 18 Polish letters of CP1250 (capital and small Ą Ć Ę Ł Ń Ó Ś Ź Ż): not allowed in a local part.
bool literaPolska(unsigned char c) {
  switch (c) {
    case 0xA5: case 0xC6: case 0xCA: case 0xA3: case 0xD1: case 0xD3: case 0x8C: case 0x8F: case 0xAF:
    case 0xB9: case 0xE6: case 0xEA: case 0xB3: case 0xF1: case 0xF3: case 0x9C: case 0x9F: case 0xBF:
      return true;
    default:
      return false;
  }
}

bool znakAtomu(unsigned char c) {
  if (c < 33 || c == 127) return false;
  switch (c) {
    case '"': case '(': case ')': case ',': case '.': case '/': case ':': case ';':
    case '<': case '>': case '@': case '[': case '\\': case ']':
      return false;
    default:
      return !literaPolska(c);
  }
}

bool znakDomeny(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool PoprawnyEmail(std::string_view email) {
  int stan = 0;
  int kropki = 1;
  for (char ch : email) {
    const auto c = static_cast<unsigned char>(ch);
    int nastepny = -1;
    switch (stan) {
      case 0:  // start
        if (znakAtomu(c)) nastepny = 1;
        else if (c == '"') nastepny = 2;
        break;
      case 1:  // local part
        if (c == '@') nastepny = 6;
        else if (c == '.') nastepny = 5;
        else if (znakAtomu(c)) nastepny = 1;
        break;
      case 2:  // quoted text
        if (c == 13) nastepny = -1;
        else if (c == '"') nastepny = 4;
        else if (c == '\\') nastepny = 3;
        else nastepny = 2;
        break;
      case 3:  // escaped character
        nastepny = 2;
        break;
      case 4:  // after quoted text
        if (c == '@') nastepny = 6;
        else if (c == '.') nastepny = 5;
        break;
      case 5:  // after a dot of the local part
        if (c == '@') nastepny = 6;
        else if (znakAtomu(c)) nastepny = 1;
        else if (c == '"') nastepny = 2;
        break;
      case 6:  // start of a domain label
        if (c == '.' || znakDomeny(c)) nastepny = 7;
        break;
      case 7:  // inside a domain label
        if (c == '.') {
          nastepny = 6;
          ++kropki;
        } else if (c == '-') {
          nastepny = 8;
        } else if (znakDomeny(c)) {
          nastepny = 7;
        }
        break;
      case 8:  // after a hyphen
        if (c == '.' || znakDomeny(c)) nastepny = 7;
        else if (c == '-') nastepny = 8;
        break;
    }
    if (nastepny < 0) return false;
    stan = nastepny;
  }
  return stan == 7 && kropki >= 2 && email.find("..") == std::string_view::npos;
}

}  // namespace kerv::phases
