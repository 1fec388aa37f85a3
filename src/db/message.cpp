#include "db/message.h"

#include "db/error.h"

#include <ibase.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kerv::db {

namespace {

constexpr unsigned kOctets = 1;            // the character set of bytes taken as they are
constexpr std::int32_t kDayOffset = 15018;  // 1899-12-30 as a Firebird day number (since 1858-11-17)
constexpr double kTimeUnits = 864000000.0;  // ISC_TIME units (1/10000 s) per day

constexpr std::array<std::int64_t, 19> kPow10 = {1,
                                                 10,
                                                 100,
                                                 1000,
                                                 10000,
                                                 100000,
                                                 1000000,
                                                 10000000,
                                                 100000000,
                                                 1000000000,
                                                 10000000000,
                                                 100000000000,
                                                 1000000000000,
                                                 10000000000000,
                                                 100000000000000,
                                                 1000000000000000,
                                                 10000000000000000,
                                                 100000000000000000,
                                                 1000000000000000000};

bool upperEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void cannot(const FieldInfo& f, const char* what) {
  throw DbError(std::string("cannot store ") + what + " in field " + (f.name.empty() ? "?" : f.name) +
                " of SQL type " + std::to_string(f.type));
}

template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
void storeInt(const FieldInfo& f, unsigned char* p, std::int64_t v) {
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) cannot(f, "an out-of-range number");
  store<T>(p, static_cast<T>(v));
}

// Scaled integer from a double: the numeric value v stored with `scale` decimals.
std::int64_t scaledFromDouble(const FieldInfo& f, double v) {
  double s = v * static_cast<double>(kPow10[static_cast<std::size_t>(-f.scale)]);
  if (!std::isfinite(s) || std::fabs(s) >= 9.2e18) cannot(f, "an out-of-range number");
  return std::llround(s);
}

std::string doubleText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string scaledText(std::int64_t v, int scale) {
  if (scale >= 0) return std::to_string(v);
  std::int64_t p = kPow10[static_cast<std::size_t>(-scale)];
  bool neg = v < 0;
  std::uint64_t a = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::string frac = std::to_string(a % static_cast<std::uint64_t>(p));
  frac.insert(0, static_cast<std::size_t>(-scale) - frac.size(), '0');
  return (neg ? "-" : "") + std::to_string(a / static_cast<std::uint64_t>(p)) + "." + frac;
}

}  // namespace

MessageLayout::~MessageLayout() { reset(); }

void MessageLayout::reset() {
  if (meta_) meta_->release();
  meta_ = nullptr;
  fields_.clear();
  size_ = 0;
  hasBlobs_ = false;
}

void MessageLayout::load(Firebird::IMessageMetadata* meta, bool fixedTextAsVarying) {
  reset();
  Status st;
  if (fixedTextAsVarying) {
    unsigned n = meta->getCount(st.get());
    st.check();
    bool any = false;
    for (unsigned i = 0; i < n && !any; ++i) any = baseType(meta->getType(st.get(), i)) == SQL_TEXT;
    if (any) {
      Firebird::IMetadataBuilder* b = meta->getBuilder(st.get());
      st.check();
      for (unsigned i = 0; i < n; ++i)
        if (baseType(meta->getType(st.get(), i)) == SQL_TEXT) b->setType(st.get(), i, SQL_VARYING | 1);
      Firebird::IMessageMetadata* coerced = b->getMetadata(st.get());
      b->release();
      st.check();
      meta->release();
      meta = coerced;
    }
  }
  meta_ = meta;
  unsigned n = meta->getCount(st.get());
  st.check();
  fields_.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    FieldInfo& f = fields_[i];
    const char* alias = meta->getAlias(st.get(), i);
    const char* name = meta->getField(st.get(), i);
    f.name = (alias && *alias) ? alias : (name ? name : "");
    f.type = baseType(meta->getType(st.get(), i));
    f.subType = meta->getSubType(st.get(), i);
    f.length = meta->getLength(st.get(), i);
    f.scale = meta->getScale(st.get(), i);
    f.charSet = meta->getCharSet(st.get(), i);
    f.offset = meta->getOffset(st.get(), i);
    f.nullOffset = meta->getNullOffset(st.get(), i);
    st.check();
    if (f.type == SQL_BLOB) hasBlobs_ = true;
  }
  size_ = meta->getMessageLength(st.get());
  st.check();
}

void MessageLayout::loadBlobsAsText(const MessageLayout& from) {
  reset();
  Status st;
  Firebird::IMetadataBuilder* b = from.meta()->getBuilder(st.get());
  st.check();
  for (unsigned i = 0; i < from.count(); ++i) {
    const FieldInfo& f = from.field(i);
    if (f.type != SQL_BLOB) continue;
    b->setType(st.get(), i, SQL_VARYING | 1);
    b->setSubType(st.get(), i, 0);
    b->setLength(st.get(), i, kBlobAsTextMax);
    b->setScale(st.get(), i, 0);
    b->setCharSet(st.get(), i, f.subType == isc_blob_text ? f.charSet : kOctets);
  }
  Firebird::IMessageMetadata* meta = b->getMetadata(st.get());
  b->release();
  st.check();
  load(meta, false);
}

int MessageLayout::find(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (upperEq(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

namespace field {

bool isNull(const FieldInfo& f, const unsigned char* buf) { return load<short>(buf + f.nullOffset) != 0; }

void setNull(const FieldInfo& f, unsigned char* buf) { store<short>(buf + f.nullOffset, -1); }

void setInt64(const FieldInfo& f, unsigned char* buf, std::int64_t v) {
  unsigned char* p = buf + f.offset;
  std::int64_t scaled = v;
  if (f.scale < 0) {
    std::int64_t m = kPow10[static_cast<std::size_t>(-f.scale)];
    if (v > std::numeric_limits<std::int64_t>::max() / m || v < std::numeric_limits<std::int64_t>::min() / m)
      cannot(f, "an out-of-range number");
    scaled = v * m;
  }
  switch (f.type) {
    case SQL_SHORT: storeInt<std::int16_t>(f, p, scaled); break;
    case SQL_LONG: storeInt<std::int32_t>(f, p, scaled); break;
    case SQL_INT64: store<std::int64_t>(p, scaled); break;
    case SQL_FLOAT: store<float>(p, static_cast<float>(v)); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: store<double>(p, static_cast<double>(v)); break;
    case SQL_BOOLEAN: store<unsigned char>(p, v != 0 ? 1 : 0); break;
    case SQL_VARYING:
    case SQL_TEXT: setText(f, buf, std::to_string(v)); return;
    default: cannot(f, "a number");
  }
  store<short>(buf + f.nullOffset, 0);
}

void setDouble(const FieldInfo& f, unsigned char* buf, double v) {
  unsigned char* p = buf + f.offset;
  switch (f.type) {
    case SQL_SHORT:
      storeInt<std::int16_t>(f, p, scaledFromDouble(f, v));
      break;
    case SQL_LONG:
      storeInt<std::int32_t>(f, p, scaledFromDouble(f, v));
      break;
    case SQL_INT64: store<std::int64_t>(p, scaledFromDouble(f, v)); break;
    case SQL_FLOAT: store<float>(p, static_cast<float>(v)); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: store<double>(p, v); break;
    case SQL_VARYING:
    case SQL_TEXT: setText(f, buf, doubleText(v)); return;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: setDateTime(f, buf, DateTime(v)); return;
    default: cannot(f, "a number");
  }
  store<short>(buf + f.nullOffset, 0);
}

void setText(const FieldInfo& f, unsigned char* buf, std::string_view v) {
  unsigned char* p = buf + f.offset;
  switch (f.type) {
    case SQL_VARYING:
      if (v.size() > f.length)
        throw DbError("text of " + std::to_string(v.size()) + " characters is longer than the " +
                      std::to_string(f.length) + " of field " + f.name);
      store<std::uint16_t>(p, static_cast<std::uint16_t>(v.size()));
      std::memcpy(p + 2, v.data(), v.size());
      break;
    case SQL_TEXT:
      if (v.size() > f.length)
        throw DbError("text of " + std::to_string(v.size()) + " characters is longer than the " +
                      std::to_string(f.length) + " of field " + f.name);
      std::memcpy(p, v.data(), v.size());
      std::memset(p + v.size(), ' ', f.length - v.size());
      break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_BOOLEAN: {
      std::string t(v);
      for (char& c : t)
        if (c == ',') c = '.';
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      while (end && (*end == ' ')) ++end;
      if (t.empty() || !end || *end) cannot(f, ("the text '" + t + "'").c_str());
      if (f.scale == 0 && (f.type == SQL_SHORT || f.type == SQL_LONG || f.type == SQL_INT64)) {
        std::int64_t i = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), i);
        if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return setInt64(f, buf, i);
      }
      return setDouble(f, buf, d);
    }
    default: cannot(f, "a text");
  }
  store<short>(buf + f.nullOffset, 0);
}

void setDateTime(const FieldInfo& f, unsigned char* buf, DateTime v) {
  unsigned char* p = buf + f.offset;
  ISC_TIMESTAMP ts = toTimestamp(v);
  switch (f.type) {
    case SQL_TIMESTAMP: store<ISC_TIMESTAMP>(p, ts); break;
    case SQL_TYPE_DATE: store<ISC_DATE>(p, ts.timestamp_date); break;
    case SQL_TYPE_TIME: store<ISC_TIME>(p, ts.timestamp_time); break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: store<double>(p, v.value); break;
    default: cannot(f, "a date-time");
  }
  store<short>(buf + f.nullOffset, 0);
}

void setBlobId(const FieldInfo& f, unsigned char* buf, const ISC_QUAD& id) {
  if (f.type != SQL_BLOB) cannot(f, "a blob");
  store<ISC_QUAD>(buf + f.offset, id);
  store<short>(buf + f.nullOffset, 0);
}

std::int64_t getInt64(const FieldInfo& f, const unsigned char* buf) {
  if (isNull(f, buf)) return 0;
  const unsigned char* p = buf + f.offset;
  switch (f.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      std::int64_t v = f.type == SQL_SHORT ? load<std::int16_t>(p) : f.type == SQL_LONG ? load<std::int32_t>(p) : load<std::int64_t>(p);
      if (f.scale >= 0) return v;
      // A scaled number read as an integer is rounded like a float would be.
      return static_cast<std::int64_t>(std::nearbyint(getDouble(f, buf)));
    }
    case SQL_BOOLEAN: return load<unsigned char>(p) ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double d = getDouble(f, buf);
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) throw DbError("value of field " + f.name + " is not an integer");
      return static_cast<std::int64_t>(std::nearbyint(d));
    }
    case SQL_TEXT:
    case SQL_VARYING: {
      std::string t = getText(f, buf);
      std::size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
      if (b == std::string::npos) throw DbError("empty text in field " + f.name + " is not an integer");
      std::int64_t v = 0;
      auto r = std::from_chars(t.data() + b, t.data() + e + 1, v);
      if (r.ec != std::errc() || r.ptr != t.data() + e + 1)
        throw DbError("text '" + t + "' in field " + f.name + " is not an integer");
      return v;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE: return getDateTime(f, buf).day();
    default: throw DbError("field " + f.name + " cannot be read as a number");
  }
}

double getDouble(const FieldInfo& f, const unsigned char* buf) {
  if (isNull(f, buf)) return 0.0;
  const unsigned char* p = buf + f.offset;
  auto scaled = [&](std::int64_t v) {
    return f.scale < 0 ? static_cast<double>(v) / static_cast<double>(kPow10[static_cast<std::size_t>(-f.scale)])
                       : static_cast<double>(v);
  };
  switch (f.type) {
    case SQL_SHORT: return scaled(load<std::int16_t>(p));
    case SQL_LONG: return scaled(load<std::int32_t>(p));
    case SQL_INT64: return scaled(load<std::int64_t>(p));
    case SQL_FLOAT: return load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return load<double>(p);
    case SQL_BOOLEAN: return load<unsigned char>(p) ? 1.0 : 0.0;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return getDateTime(f, buf).value;
    case SQL_TEXT:
    case SQL_VARYING: {
      std::string t = getText(f, buf);
      for (char& c : t)
        if (c == ',') c = '.';
      char* end = nullptr;
      double d = std::strtod(t.c_str(), &end);
      while (end && *end == ' ') ++end;
      if (t.empty() || !end || *end) throw DbError("text '" + t + "' in field " + f.name + " is not a number");
      return d;
    }
    default: throw DbError("field " + f.name + " cannot be read as a number");
  }
}

std::string getText(const FieldInfo& f, const unsigned char* buf) {
  if (isNull(f, buf)) return {};
  const unsigned char* p = buf + f.offset;
  switch (f.type) {
    case SQL_VARYING: return std::string(reinterpret_cast<const char*>(p + 2), load<std::uint16_t>(p));
    case SQL_TEXT: return std::string(reinterpret_cast<const char*>(p), f.length);
    case SQL_SHORT: return scaledText(load<std::int16_t>(p), f.scale);
    case SQL_LONG: return scaledText(load<std::int32_t>(p), f.scale);
    case SQL_INT64: return scaledText(load<std::int64_t>(p), f.scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return doubleText(getDouble(f, buf));
    case SQL_BOOLEAN: return load<unsigned char>(p) ? "TRUE" : "FALSE";
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: {
      DateTime d = getDateTime(f, buf);
      unsigned y = 0, m = 0, dd = 0, hh = 0, mi = 0, ss = 0, frac = 0;
      ISC_TIMESTAMP ts = toTimestamp(d);
      util()->decodeDate(ts.timestamp_date, &y, &m, &dd);
      util()->decodeTime(ts.timestamp_time, &hh, &mi, &ss, &frac);
      char out[64];
      if (f.type == SQL_TYPE_TIME)
        std::snprintf(out, sizeof out, "%02u:%02u:%02u", hh, mi, ss);
      else if (f.type == SQL_TYPE_DATE)
        std::snprintf(out, sizeof out, "%04u-%02u-%02u", y, m, dd);
      else
        std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u", y, m, dd, hh, mi, ss);
      return out;
    }
    default: throw DbError("field " + f.name + " cannot be read as text");
  }
}

DateTime getDateTime(const FieldInfo& f, const unsigned char* buf) {
  if (isNull(f, buf)) return DateTime();
  const unsigned char* p = buf + f.offset;
  switch (f.type) {
    case SQL_TIMESTAMP: {
      auto ts = load<ISC_TIMESTAMP>(p);
      return fromTimestamp(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: return fromTimestamp(load<ISC_DATE>(p), 0);
    case SQL_TYPE_TIME: return DateTime(load<ISC_TIME>(p) / kTimeUnits);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return DateTime(load<double>(p));
    default: throw DbError("field " + f.name + " cannot be read as a date-time");
  }
}

DateTime fromTimestamp(ISC_DATE date, ISC_TIME time) {
  return DateTime::fromParts(date - kDayOffset, time / kTimeUnits);
}

ISC_TIMESTAMP toTimestamp(DateTime v) {
  std::int64_t day = v.day();
  auto units = static_cast<std::int64_t>(std::llround(v.timeFraction() * kTimeUnits));
  if (units >= static_cast<std::int64_t>(kTimeUnits)) {  // rounding reached midnight
    units = 0;
    day += 1;
  }
  ISC_TIMESTAMP ts;
  ts.timestamp_date = static_cast<ISC_DATE>(day + kDayOffset);
  ts.timestamp_time = static_cast<ISC_TIME>(units);
  return ts;
}

}  // namespace field
}  // namespace kerv::db
