// No macros of our own header here: these definitions call libcurl's real
// functions through pointers looked up by name.
#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "platform/common/lazylib.h"


namespace {

// Built on the first call, by one thread even if several come at once; every wrapper below looks
// its function up in this one object.
lazylib::Library& library() {
  static lazylib::Library lib("libcurl.so.4");
  return lib;
}

// The real function `name`, looked up once.
#define QUORVA_CURL(name) QUORVA_LAZYLIB_FUNCTION(library(), name)

}  // namespace

// Without libcurl, fn is null and the caller gets a code it must already handle from the real
// function.
CURLcode quorva_curl_global_init(long flags) {
  auto fn = QUORVA_CURL(curl_global_init);
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* quorva_curl_easy_init() {
  auto fn = QUORVA_CURL(curl_easy_init);
  return fn ? fn() : nullptr;
}

// The one argument after `option` has the type the option's number says.
CURLcode quorva_curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  auto fn = QUORVA_CURL(curl_easy_setopt);
  // Left before va_start, so no va_end is owed on this path.
  if (!fn) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // libcurl numbers its options in bands of ten thousand by argument type, and the tests go
  // upwards, so each needs only its upper end. CURLOPT_TIMEOUT is 13 and is read as a long;
  // CURLOPT_URL, 10002, and CURLOPT_WRITEFUNCTION, 20011, are read as pointers;
  // CURLOPT_INFILESIZE_LARGE, 30115, is read as a curl_off_t. Reading the wrong type here would be
  // undefined behaviour.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = fn(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Object and function pointers travel the same way.
    rc = fn(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = fn(handle, option, va_arg(args, curl_off_t));
  } else {
    // What is left are the blob options, from 40000 up: a pointer to a curl_blob.
    rc = fn(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// The pointer is not checked: `handle` must be one that curl_easy_init gave, which is null when
// libcurl could not be loaded.
CURLcode quorva_curl_easy_perform(CURL* handle) { return QUORVA_CURL(curl_easy_perform)(handle); }

// A null handle returns before the lookup, so clean-up after a failed curl_easy_init needs no test
// in the caller.
void quorva_curl_easy_cleanup(CURL* handle) {
  if (handle) QUORVA_CURL(curl_easy_cleanup)(handle);
}

// Options go back to their defaults, but the handle keeps its open connections, which is what
// makes pooling handles worthwhile.
void quorva_curl_easy_reset(CURL* handle) { QUORVA_CURL(curl_easy_reset)(handle); }

// Every kind of information is written through a pointer.
CURLcode quorva_curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  // A long*, a char** and the rest are all read as void* and passed on as they came; libcurl
  // writes by the type that `info` implies.
  void* out = va_arg(args, void*);
  va_end(args);
  return QUORVA_CURL(curl_easy_getinfo)(handle, info, out);
}

const char* quorva_curl_easy_strerror(CURLcode code) {
  auto fn = QUORVA_CURL(curl_easy_strerror);
  if (fn) return fn(code);
  // Static, so that the returned pointer outlives the call. It is filled on the first failure and
  // stays the same afterwards, whatever `code` is.
  static const std::string why = library().error();
  return why.c_str();
}

char* quorva_curl_easy_escape(CURL* handle, const char* text, int length) {
  return QUORVA_CURL(curl_easy_escape)(handle, text, length);
}

void quorva_curl_free(void* p) {
  if (p) QUORVA_CURL(curl_free)(p);
}

// Null means nothing was added and `list` is still the caller's to free: keep the old pointer
// until the result is known.
curl_slist* quorva_curl_slist_append(curl_slist* list, const char* text) {
  auto fn = QUORVA_CURL(curl_slist_append);
  return fn ? fn(list, text) : nullptr;
}

void quorva_curl_slist_free_all(curl_slist* list) {
  if (list) QUORVA_CURL(curl_slist_free_all)(list);
}

CURLU* quorva_curl_url() {
  auto fn = QUORVA_CURL(curl_url);
  return fn ? fn() : nullptr;
}

void quorva_curl_url_cleanup(CURLU* handle) {
  if (handle) QUORVA_CURL(curl_url_cleanup)(handle);
}

// On success `*part` is a string of the caller's own, to be given to curl_free.
CURLUcode quorva_curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return QUORVA_CURL(curl_url_get)(handle, what, part, flags);
}

CURLUcode quorva_curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return QUORVA_CURL(curl_url_set)(handle, what, part, flags);
}

// -1 is also what libcurl answers to a date it cannot read, so callers need one test for both.
time_t quorva_curl_getdate(const char* text, const time_t* unused) {
  auto fn = QUORVA_CURL(curl_getdate);
  return fn ? fn(text, unused) : -1;
}


curl_mime* quorva_curl_mime_init(CURL* handle) {
  auto fn = QUORVA_CURL(curl_mime_init);
  return fn ? fn(handle) : nullptr;
}

void quorva_curl_mime_free(curl_mime* mime) {
  if (mime) QUORVA_CURL(curl_mime_free)(mime);
}

// The part belongs to `mime` and goes with it in curl_mime_free; it is never freed alone.
curl_mimepart* quorva_curl_mime_addpart(curl_mime* mime) { return QUORVA_CURL(curl_mime_addpart)(mime); }

CURLcode quorva_curl_mime_name(curl_mimepart* part, const char* name) {
  return QUORVA_CURL(curl_mime_name)(part, name);
}

// libcurl copies the bytes, so `data` may go once this returns.
CURLcode quorva_curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return QUORVA_CURL(curl_mime_data)(part, data, size);
}

CURLcode quorva_curl_mime_filedata(curl_mimepart* part, const char* path) {
  return QUORVA_CURL(curl_mime_filedata)(part, path);
}

// `arg` is handed to all three callbacks, so what it points at must live until `free_fn` is
// called.
CURLcode quorva_curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                                  curl_seek_callback seek, curl_free_callback free_fn, void* arg) {
  return QUORVA_CURL(curl_mime_data_cb)(part, size, read, seek, free_fn, arg);
}

CURLcode quorva_curl_mime_filename(curl_mimepart* part, const char* name) {
  return QUORVA_CURL(curl_mime_filename)(part, name);
}

CURLcode quorva_curl_mime_type(curl_mimepart* part, const char* type) {
  return QUORVA_CURL(curl_mime_type)(part, type);
}

CURLM* quorva_curl_multi_init() {
  auto fn = QUORVA_CURL(curl_multi_init);
  return fn ? fn() : nullptr;
}

// Null gives the code libcurl itself has for a bad handle, without a lookup.
CURLMcode quorva_curl_multi_cleanup(CURLM* multi) {
  return multi ? QUORVA_CURL(curl_multi_cleanup)(multi) : CURLM_BAD_HANDLE;
}

CURLMcode quorva_curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return QUORVA_CURL(curl_multi_add_handle)(multi, handle);
}

CURLMcode quorva_curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return QUORVA_CURL(curl_multi_remove_handle)(multi, handle);
}

CURLMcode quorva_curl_multi_perform(CURLM* multi, int* running) {
  return QUORVA_CURL(curl_multi_perform)(multi, running);
}

CURLMsg* quorva_curl_multi_info_read(CURLM* multi, int* left) {
  return QUORVA_CURL(curl_multi_info_read)(multi, left);
}

CURLMcode quorva_curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extra_count, int timeout_ms,
                                 int* ready) {
  return QUORVA_CURL(curl_multi_poll)(multi, extra, extra_count, timeout_ms, ready);
}

// Meant for another thread than the one waiting in curl_multi_poll, which then returns early.
CURLMcode quorva_curl_multi_wakeup(CURLM* multi) { return QUORVA_CURL(curl_multi_wakeup)(multi); }

const char* quorva_curl_multi_strerror(CURLMcode code) {
  auto fn = QUORVA_CURL(curl_multi_strerror);
  if (fn) return fn(code);
  // Kept apart from the text in quorva_curl_easy_strerror, but made the same way and for the same
  // reason.
  static const std::string why = library().error();
  return why.c_str();
}
