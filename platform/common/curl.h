/*
 * Puts a wrapper in the place of each libcurl function named here, so callers write plain curl_*
 * calls. The order matters: <curl/curl.h> comes first for its types and constants, then the
 * wrappers are declared, and the macros come last, so that libcurl's own declarations are not
 * renamed. The definitions are built without these macros, so there the curl_* names still mean
 * the real functions. A new function needs a definition, a declaration and a macro; without the
 * macro, a call refers to libcurl directly and the linker has to find it.
 */
#pragma once
// libcurl for the layers that speak HTTP, opened on the first call instead
// of at start-up. Include this instead of <curl/curl.h>; the curl_*
// functions below are then ours and reach libcurl through lazylib. When
// libcurl cannot be loaded, the calls that make things fail as libcurl's
// own do (curl_easy_init, curl_multi_init, curl_mime_init and curl_url
// give null, curl_global_init CURLE_FAILED_INIT) and curl_easy_strerror
// tells why.

#include <curl/curl.h>

CURLcode quorva_curl_global_init(long flags);
CURL* quorva_curl_easy_init();
// The compiler cannot check the last argument: write 30L, not 30, for a number, and cast to
// curl_off_t for the _LARGE options, because the wrapper reads the type that the option's number
// calls for.
CURLcode quorva_curl_easy_setopt(CURL* handle, CURLoption option, ...);
CURLcode quorva_curl_easy_perform(CURL* handle);
void quorva_curl_easy_cleanup(CURL* handle);
void quorva_curl_easy_reset(CURL* handle);
CURLcode quorva_curl_easy_getinfo(CURL* handle, CURLINFO info, ...);
const char* quorva_curl_easy_strerror(CURLcode code);
char* quorva_curl_easy_escape(CURL* handle, const char* text, int length);
// For strings libcurl made for the caller, such as those of curl_easy_escape and curl_url_get.
// Null is allowed.
void quorva_curl_free(void* p);
curl_slist* quorva_curl_slist_append(curl_slist* list, const char* text);
void quorva_curl_slist_free_all(curl_slist* list);
CURLU* quorva_curl_url();
void quorva_curl_url_cleanup(CURLU* handle);
CURLUcode quorva_curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags);
CURLUcode quorva_curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags);
time_t quorva_curl_getdate(const char* text, const time_t* unused);
curl_mime* quorva_curl_mime_init(CURL* handle);
// Takes the parts with it, so it must wait until the transfer that sends them is over.
void quorva_curl_mime_free(curl_mime* mime);
curl_mimepart* quorva_curl_mime_addpart(curl_mime* mime);
CURLcode quorva_curl_mime_name(curl_mimepart* part, const char* name);
CURLcode quorva_curl_mime_data(curl_mimepart* part, const char* data, size_t size);
CURLcode quorva_curl_mime_filedata(curl_mimepart* part, const char* path);
CURLcode quorva_curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read,
                                  curl_seek_callback seek, curl_free_callback free_fn, void* arg);
CURLcode quorva_curl_mime_filename(curl_mimepart* part, const char* name);
CURLcode quorva_curl_mime_type(curl_mimepart* part, const char* type);
CURLM* quorva_curl_multi_init();
CURLMcode quorva_curl_multi_cleanup(CURLM* multi);
CURLMcode quorva_curl_multi_add_handle(CURLM* multi, CURL* handle);
CURLMcode quorva_curl_multi_remove_handle(CURLM* multi, CURL* handle);
CURLMcode quorva_curl_multi_perform(CURLM* multi, int* running);
// Null once no message is left. The message is libcurl's and is gone after its handle is removed
// or cleaned up, so copy the result out first.
CURLMsg* quorva_curl_multi_info_read(CURLM* multi, int* left);
CURLMcode quorva_curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extra_count, int timeout_ms,
                                 int* ready);
CURLMcode quorva_curl_multi_wakeup(CURLM* multi);
const char* quorva_curl_multi_strerror(CURLMcode code);

// The type-checking wrappers of <curl/typecheck-gcc.h> are macros too.
#undef curl_easy_setopt
#undef curl_easy_getinfo
// These macros take no parameters, so the bare name is replaced too: curl_easy_cleanup passed as a
// deleter becomes the wrapper's address, and the variadic calls keep their arguments as written.
#define curl_global_init quorva_curl_global_init
#define curl_easy_init quorva_curl_easy_init
#define curl_easy_setopt quorva_curl_easy_setopt
#define curl_easy_perform quorva_curl_easy_perform
#define curl_easy_cleanup quorva_curl_easy_cleanup
#define curl_easy_reset quorva_curl_easy_reset
#define curl_easy_getinfo quorva_curl_easy_getinfo
#define curl_easy_strerror quorva_curl_easy_strerror
#define curl_easy_escape quorva_curl_easy_escape
#define curl_free quorva_curl_free
#define curl_slist_append quorva_curl_slist_append
#define curl_slist_free_all quorva_curl_slist_free_all
#define curl_url quorva_curl_url
#define curl_url_cleanup quorva_curl_url_cleanup
#define curl_url_get quorva_curl_url_get
#define curl_url_set quorva_curl_url_set
#define curl_getdate quorva_curl_getdate
#define curl_mime_init quorva_curl_mime_init
#define curl_mime_free quorva_curl_mime_free
#define curl_mime_addpart quorva_curl_mime_addpart
#define curl_mime_name quorva_curl_mime_name
#define curl_mime_data quorva_curl_mime_data
#define curl_mime_filedata quorva_curl_mime_filedata
#define curl_mime_data_cb quorva_curl_mime_data_cb
#define curl_mime_filename quorva_curl_mime_filename
#define curl_mime_type quorva_curl_mime_type
#define curl_multi_init quorva_curl_multi_init
#define curl_multi_cleanup quorva_curl_multi_cleanup
#define curl_multi_add_handle quorva_curl_multi_add_handle
#define curl_multi_remove_handle quorva_curl_multi_remove_handle
#define curl_multi_perform quorva_curl_multi_perform
#define curl_multi_info_read quorva_curl_multi_info_read
#define curl_multi_poll quorva_curl_multi_poll
#define curl_multi_wakeup quorva_curl_multi_wakeup
#define curl_multi_strerror quorva_curl_multi_strerror
