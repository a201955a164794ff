// A floor job of the Reddit benchmark in a process of its own:
//   reddit_bench_floor <thread|packed|listing>-<ondemand|dom> <server address>
// libcurl into one buffer sized from the answer's Content-Length, then
// simdjson with one parser for the whole job, the fields copied out.
#include <curl/curl.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bench/reddit/floors.h"
#include "bench/reddit/job.h"

namespace {

using bench_floor::Row;
using bench_floor::Rows;
using bench_job::Fold;

// The most pages one listing job asks for: at limit=100, up to 1,000 posts.
constexpr int kPages = 10;

// libcurl into one buffer sized from Content-Length (times what gzip
// usually saves), grown by doubling when the answer is larger, with the
// padding simdjson reads past the end.
class FloorFetch {
 public:
  // One handle serves every request, which lets libcurl keep the connection open between them.
  FloorFetch() : h_(curl_easy_init()) {}
  ~FloorFetch() {
    curl_easy_cleanup(h_);
    std::free(data_);
  }
  // The view points into data_, so it holds only until the next get, which overwrites the buffer
  // and may move it.
  std::string_view get(const std::string& url) {
    // Only the length is reset; the memory stays, so a later answer that fits needs no allocation.
    size_ = 0;
    sized_ = false;
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, this);
    if (curl_easy_perform(h_) != CURLE_OK) throw std::runtime_error("floor fetch failed");
    return {data_, size_};
  }
  // The size really allocated, padding included, which is what simdjson's on-demand parser wants
  // to be told.
  std::size_t capacity() const { return capacity_ + simdjson::SIMDJSON_PADDING; }

 private:
  // libcurl calls this for each decompressed piece; returning anything but the full byte count
  // would make the transfer fail.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<FloorFetch*>(user);
    std::size_t n = size * count;
    // On the first piece the headers are in. Content-Length counts the compressed bytes, hence the
    // factor: 10,000 announced reserves 120,000. Without the header the length is -1 and growth is
    // left to the doubling below.
    if (!self->sized_) {
      self->sized_ = true;
      curl_off_t length = -1;
      curl_easy_getinfo(self->h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (length > 0) self->grow(static_cast<std::size_t>(length) * 12);
    }
    if (self->size_ + n > self->capacity_) self->grow(std::max(self->size_ + n, self->capacity_ * 2));
    std::memcpy(self->data_ + self->size_, data, n);
    self->size_ += n;
    return n;
  }
  // Never shrinks, and realloc keeps the bytes received so far. It aborts rather than throws
  // because it runs inside libcurl's C code, which an exception must not cross.
  void grow(std::size_t capacity) {
    if (capacity <= capacity_) return;
    data_ = static_cast<char*>(std::realloc(data_, capacity + simdjson::SIMDJSON_PADDING));
    if (!data_) std::abort();
    capacity_ = capacity;
  }
  CURL* h_;
  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool sized_ = false;
};

using ThreadFloor = void (*)(std::string_view, std::size_t, Rows&);
using PageFloor = std::string (*)(std::string_view, std::size_t, Rows&);

// The shared_ptr<void> hides the type but still frees the Rows properly, so the caller can hold
// the result without knowing what it is.
std::shared_ptr<void> floor_thread(FloorFetch& fetch, const std::string& url, ThreadFloor parse, Fold& fold) {
  auto rows = std::make_shared<Rows>();
  std::string_view body = fetch.get(url);
  parse(body, fetch.capacity(), *rows);
  for (const Row& r : rows->rows) r.fold(fold);
  return rows;
}

std::shared_ptr<void> floor_listing(FloorFetch& fetch, const std::string& base, PageFloor parse, Fold& fold) {
  auto rows = std::make_shared<Rows>();
  std::string after;
  for (int p = 0; p < kPages; ++p) {
    std::string url = base + "/r/bench/hot?limit=100&raw_json=1" + (after.empty() ? "" : "&after=" + after);
    std::string_view body = fetch.get(url);
    // Marks where this page's rows begin, so that each row is folded once: after a full first page
    // the second starts at 100.
    std::size_t before = rows->rows.size();
    after = parse(body, fetch.capacity(), *rows);
    for (std::size_t i = before; i < rows->rows.size(); ++i) rows->rows[i].fold(fold);
    if (after.empty()) break;
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Checked before any parsing, since an instruction the processor lacks would kill the process
  // without a message.
  if (!bench_floor::supported()) {
    std::fprintf(stderr, "reddit_bench_floor: built for AVX2, which this machine lacks\n");
    return 1;
  }
  std::string job = argv[1], base = argv[2];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // rfind with position 0 tests for a prefix. A job starting with neither word is run as a
  // listing, and one without "ondemand" uses the DOM.
  bool thread = job.rfind("thread", 0) == 0, packed = job.rfind("packed", 0) == 0;
  bool on_demand = job.find("ondemand") != std::string::npos;
  FloorFetch fetch;
  fetch.get(base + "/hello");  // opens the connection
  // Both branches return shared_ptr<void>, as a lambda without a declared return type requires.
  bench_job::print(bench_job::measure([&](Fold& fold) {
    if (thread || packed)
      return floor_thread(fetch, base + (packed ? "/comments/packed" : "/comments/big") + "?raw_json=1",
                          on_demand ? bench_floor::od_thread : bench_floor::dom_thread, fold);
    return floor_listing(fetch, base, on_demand ? bench_floor::od_page : bench_floor::dom_page, fold);
  }));
  return 0;
}
