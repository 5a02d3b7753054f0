// The providers' answer buffer: an output string stream over one contiguous
// character block that grows geometrically, taken out whole at the end.
#ifndef CONTENT_RADKYM_OSTRINGSTREAM_H
#define CONTENT_RADKYM_OSTRINGSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

// The block starts at 512 characters on the first write and doubles whenever
// it is full. A write that exceeds the free room by more than 128 characters
// takes one reallocation sized for the whole write plus 128 to spare, and at
// least double the old block, so writing N characters in pieces of any size
// copies O(N) characters. The block holds raw characters, no terminator.
//
// Only the char instance exists (see the extern templates below).
template <class CharT, class Traits = std::char_traits<CharT>, class Alloc = std::allocator<CharT>>
class radKym_stringbuf : public std::basic_streambuf<CharT, Traits> {
 public:
  typedef typename Traits::int_type int_type;
  typedef typename Traits::pos_type pos_type;
  typedef typename Traits::off_type off_type;
  typedef std::basic_string<CharT, Traits, Alloc> string_type;

  static constexpr std::ptrdiff_t kFirstBlock = 512;
  static constexpr std::ptrdiff_t kLargeWriteSlack = 128;

  explicit radKym_stringbuf(std::ios_base::openmode openMode)
      : block(nullptr), highWater(0), mode(openMode) {}
  ~radKym_stringbuf() override { delete[] block; }
  radKym_stringbuf(const radKym_stringbuf&) = delete;
  radKym_stringbuf& operator=(const radKym_stringbuf&) = delete;

  // A copy of the text written so far; the buffer keeps it.
  string_type str() const {
    const std::ptrdiff_t n = TextLength();
    if (n == 0) return string_type();
    return string_type(block, static_cast<size_t>(n));
  }

  // The text written so far, in place: valid until the next write.
  const CharT* Data() const { return block; }
  std::ptrdiff_t Length() const { return TextLength(); }

  // Forgets the text and keeps the block, so that a buffer used over and
  // over allocates only while it grows.
  void Rewind() {
    highWater = 0;
    if (this->pbase() != nullptr) SetPutArea(this->pbase(), 0, this->epptr());
    if (this->eback() != nullptr) this->setg(this->eback(), this->eback(), this->eback());
  }

 protected:
  // Replaces the block by p (a new one of size characters when p is null),
  // keeping the text; the last character of the block is not used for
  // output. The buffer takes p over and frees it with delete[], so a caller's
  // block must come from new[]. Null when the text does not fit or no block
  // can be had.
  std::basic_streambuf<CharT, Traits>* setbuf(CharT* p, std::streamsize size) override {
    if (!(mode & std::ios_base::out)) return this;
    if (size <= 0 || TextLength() >= size) return nullptr;
    if (p == nullptr) {
      p = new (std::nothrow) CharT[static_cast<size_t>(size)];
      if (p == nullptr) return nullptr;
    }
    if (this->pbase() != nullptr) {
      const std::ptrdiff_t text = TextLength();
      if (text != 0) std::memcpy(p, block, static_cast<size_t>(text) * sizeof(CharT));
      const std::ptrdiff_t putOffset = PutOffset();
      RebaseGetArea(p, text);
      SetPutArea(p, putOffset, p + size - 1);
      delete[] block;
    } else {
      SetPutArea(p, 0, p + size - 1);
      if (mode & std::ios_base::in) this->setg(p, p, p);
    }
    block = p;
    return this;
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    return Seek(off, dir, which, false);
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return Seek(off_type(pos), std::ios_base::beg, which, true);
  }

  int_type underflow() override {
    if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
    const std::ptrdiff_t putOffset = PutOffset();
    const bool beyond = this->eback() == nullptr ? putOffset > 0 || highWater > 0
                                                  : this->pptr() > this->egptr() || GetExtent() < highWater;
    if (!beyond || block == nullptr) return Traits::eof();
    const std::ptrdiff_t gpos = this->eback() == nullptr ? 0 : this->gptr() - this->eback();
    const std::ptrdiff_t end = putOffset < highWater ? highWater : putOffset;
    this->setg(block, block + gpos, block + end);
    if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
    return Traits::eof();
  }

  int_type pbackfail(int_type c) override {
    if (this->eback() == nullptr || this->gptr() <= this->eback()) return Traits::eof();
    if (Traits::eq_int_type(c, Traits::eof())) {
      this->gbump(-1);
      return Traits::not_eof(c);
    }
    const CharT ch = Traits::to_char_type(c);
    if (Traits::eq(this->gptr()[-1], ch)) {
      this->gbump(-1);
      return c;
    }
    if (!(mode & std::ios_base::out)) return Traits::eof();
    this->gbump(-1);
    *this->gptr() = ch;
    return c;
  }

  std::streamsize xsputn(const CharT* s, std::streamsize n) override {
    if (s == nullptr || n <= 0 || !(mode & std::ios_base::out)) return 0;
    const std::ptrdiff_t room = this->epptr() - this->pptr();
    if (n - room > kLargeWriteSlack) {
      const std::ptrdiff_t putOffset = PutOffset();
      if (n > PTRDIFF_MAX - kLargeWriteSlack - putOffset) return 0;
      std::ptrdiff_t size = putOffset + n + kLargeWriteSlack;
      // At least doubling, so that a run of large writes stays linear; the
      // first block of all is the exact fit.
      const std::ptrdiff_t capacity = this->epptr() - this->pbase();
      if (capacity != 0 && size / 2 < capacity) size = capacity <= PTRDIFF_MAX / 2 ? 2 * capacity : PTRDIFF_MAX;
      if (setbuf(nullptr, size) == nullptr) return 0;
      std::memcpy(this->pptr(), s, static_cast<size_t>(n) * sizeof(CharT));
      AdvancePut(n);
      RaiseHighWater(PutOffset());
      return n;
    }
    // Small writes fill the free room and let overflow double the block.
    std::streamsize stored = 0;
    while (stored < n) {
      std::ptrdiff_t free = this->epptr() - this->pptr();
      if (free == 0) {
        if (Traits::eq_int_type(overflow(Traits::to_int_type(s[stored])), Traits::eof())) return stored;
        ++stored;
        continue;
      }
      const std::ptrdiff_t chunk = n - stored < free ? n - stored : free;
      std::memcpy(this->pptr(), s + stored, static_cast<size_t>(chunk) * sizeof(CharT));
      AdvancePut(chunk);
      stored += chunk;
    }
    return n;
  }

  // Grows the block (512 first, then twice the text before the put
  // position) and stores c there unless it is EOF.
  int_type overflow(int_type c) override {
    if (!(mode & std::ios_base::out)) return Traits::eof();
    if (this->pbase() == nullptr) {
      CharT* p = new (std::nothrow) CharT[kFirstBlock];
      if (p == nullptr) return Traits::eof();
      delete[] block;
      block = p;
      SetPutArea(p, 0, p + kFirstBlock);
      if (mode & std::ios_base::in) this->setg(p, p, p);
    } else {
      const std::ptrdiff_t used = PutOffset();
      if (used > PTRDIFF_MAX / 2) return Traits::eof();
      const std::ptrdiff_t size = 2 * used < kFirstBlock ? kFirstBlock : 2 * used;
      CharT* p = new (std::nothrow) CharT[static_cast<size_t>(size)];
      if (p == nullptr) return Traits::eof();
      // Text beyond the put position (after a seek back) is kept as far as
      // the new block holds it.
      std::ptrdiff_t text = TextLength();
      if (text > size) text = size;
      if (text != 0) std::memcpy(p, block, static_cast<size_t>(text) * sizeof(CharT));
      if (highWater > text) highWater = text;
      RebaseGetArea(p, used);
      SetPutArea(p, used, p + size);
      delete[] block;
      block = p;
    }
    int_type result = Traits::not_eof(c);
    if (!Traits::eq_int_type(c, Traits::eof())) {
      *this->pptr() = Traits::to_char_type(c);
      AdvancePut(1);
      if (this->eback() != nullptr && this->egptr() < this->pptr()) this->setg(this->eback(), this->gptr(), this->pptr());
    }
    RaiseHighWater(PutOffset());
    return result;
  }

 private:
  std::ptrdiff_t PutOffset() const { return this->pptr() - this->pbase(); }
  std::ptrdiff_t GetExtent() const { return this->egptr() - this->eback(); }
  // The true text length: the marks are brought up to date only now and
  // then, so it is the largest of the three.
  std::ptrdiff_t TextLength() const {
    std::ptrdiff_t n = highWater;
    if (PutOffset() > n) n = PutOffset();
    if (GetExtent() > n) n = GetExtent();
    return n;
  }
  void RaiseHighWater(std::ptrdiff_t n) {
    if (n > highWater) highWater = n;
  }

  // pbump takes an int: offsets beyond its range are applied in steps.
  void AdvancePut(std::ptrdiff_t n) {
    while (n > INT32_MAX) {
      this->pbump(INT32_MAX);
      n -= INT32_MAX;
    }
    this->pbump(static_cast<int>(n));
  }
  void SetPutArea(CharT* start, std::ptrdiff_t offset, CharT* end) {
    this->setp(start, end);
    AdvancePut(offset);
  }

  // Moves an existing get area onto a new block: same read offset, its end
  // at most at the text end, so it never covers unwritten characters.
  void RebaseGetArea(CharT* p, std::ptrdiff_t end) {
    if (this->eback() == nullptr) return;
    std::ptrdiff_t gpos = this->gptr() - this->eback();
    if (gpos > end) gpos = end;
    this->setg(p, p + gpos, p + end);
  }

  pos_type Seek(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which, bool absolute) {
    const pos_type failed = pos_type(off_type(-1));
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    if (in && out) {
      if (dir == std::ios_base::cur) return failed;
      if (Seek(off, dir, std::ios_base::out, absolute) == failed) return failed;
      return Seek(off, dir, std::ios_base::in, absolute);
    }
    if (in) {
      if (this->eback() == nullptr) return absolute ? failed : pos_type(off_type(0));
      if (!absolute) {
        RaiseHighWater(GetExtent());
        RaiseHighWater(PutOffset());
      }
      std::ptrdiff_t target;
      if (!Target(off, dir, this->gptr() - this->eback(), GetExtent(), &target)) return failed;
      this->setg(this->eback(), this->eback() + target, this->egptr());
      return pos_type(off_type(target));
    }
    if (!out) return failed;
    if (mode & std::ios_base::app) return pos_type(off_type(PutOffset()));
    if (this->pbase() == nullptr) return absolute ? failed : pos_type(off_type(0));
    if (!absolute) RaiseHighWater(GetExtent());
    RaiseHighWater(PutOffset());
    std::ptrdiff_t target;
    if (!Target(off, dir, PutOffset(), this->epptr() - this->pbase(), &target)) return failed;
    SetPutArea(this->pbase(), target, this->epptr());
    if (this->eback() != nullptr && this->gptr() <= this->pptr()) {
      this->setg(this->eback(), this->gptr(), this->pptr());
    } else if (!(mode & std::ios_base::in)) {
      this->setg(this->pbase(), this->pptr(), this->pptr());
    }
    return pos_type(off_type(target));
  }

  // base (0, the current offset or the text end) plus off, within [0, limit].
  bool Target(off_type off, std::ios_base::seekdir dir, std::ptrdiff_t current, std::ptrdiff_t limit,
              std::ptrdiff_t* target) const {
    const int64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? current : highWater;
    int64_t sum;
    if (__builtin_add_overflow(base, static_cast<int64_t>(off), &sum)) return false;
    if (sum < 0 || sum > static_cast<int64_t>(limit)) return false;
    *target = static_cast<std::ptrdiff_t>(sum);
    return true;
  }

  CharT* block;
  // The largest text length recorded so far.
  std::ptrdiff_t highWater;
  std::ios_base::openmode mode;
};

// The stream that providers write their answers into; str() gives the text.
template <class CharT, class Traits = std::char_traits<CharT>, class Alloc = std::allocator<CharT>>
class radKym_ostringstream : public std::basic_ostream<CharT, Traits> {
 public:
  explicit radKym_ostringstream(std::ios_base::openmode mode = std::ios_base::out)
      : std::basic_ostream<CharT, Traits>(nullptr), buffer(mode | std::ios_base::out) {
    this->init(&buffer);
  }

  std::basic_string<CharT, Traits, Alloc> str() const { return buffer.str(); }

  // Back to the state of a new stream, keeping the buffer's block: no text,
  // no error state, the default format.
  void Restart() {
    buffer.Rewind();
    this->clear();
    this->flags(std::ios_base::skipws | std::ios_base::dec);
    this->width(0);
    this->precision(6);
    this->fill(this->widen(' '));
  }
  radKym_stringbuf<CharT, Traits, Alloc>* rdbuf() const {
    return const_cast<radKym_stringbuf<CharT, Traits, Alloc>*>(&buffer);
  }

 private:
  radKym_stringbuf<CharT, Traits, Alloc> buffer;
};

extern template class radKym_stringbuf<char>;
extern template class radKym_ostringstream<char>;

#endif
