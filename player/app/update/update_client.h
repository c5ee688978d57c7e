// The update service's client: its four requests over the COM request routine, each answered
// with UTF-8 JSON. Requests go only to an https:// base address; the key goes only into the
// requests, never into an error text.
#pragma once

#include <cstdint>
#include <vector>

#include "player/app/live/site_pages.h"
#include "player/app/update/update_reply.h"
#include "player/web/types.h"

extern const char UPDATE_SERVICE_UNSET_TEXT[];
extern const char UPDATE_SERVICE_NOT_SECURE_TEXT[];
// A reply longer than MAX_UPDATE_REPLY_BYTES is refused: the request fails with this text and
// the address (without its query), and the log tells the same. The request object reads a reply
// whole before handing it over; one whose headers announce more is abandoned within about a
// second of their arrival.
extern const char UPDATE_REPLY_TOO_LARGE_TEXT[];
constexpr size_t MAX_UPDATE_REPLY_BYTES = MAX_PAGE_BYTES;

class UpdateClient {
public:
    TextValue application_key;
    TextValue service_base_address;  // "https://" and the host, without a trailing "/"

    void set_key(const TextValue& key);
    // POST /check with "key=KEY&list=LIST" ("[{}]" when no list is given).
    int32_t check(const Optional<TextValue>& list, const CheckOutputs& outputs) const;
    // GET /log?key=KEY.
    int32_t get_log(TextValue& log, TextValue& error) const;
    // GET /version?key=KEY&mark=MARK.
    int32_t get_version(const TextValue& mark, TextValue& name, TextValue& version, TextValue& error) const;
    // GET /source?key=KEY&srcmark=SOURCE&dstmark=DESTINATION.
    int32_t get_source_lists(const TextValue& source_mark, const TextValue& destination_mark,
                             std::vector<UpdateFileRecord>& source, std::vector<UpdateFileRecord>& destination,
                             TextValue& error) const;

private:
    // The reply body; empty with the reason in error when no request may be made or the reply
    // is too long to be read.
    bool request(const TextValue& path, bool post, const TextValue& body, ByteArray& reply, TextValue& error) const;
};

// Sets the base address from the setting UPDATE_SERVICE_BASE.
void update_client_init(UpdateClient& client);

// True when the address begins with "https://" and names a host.
bool is_secure_address(const TextValue& address);
