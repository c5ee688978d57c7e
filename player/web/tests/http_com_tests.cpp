// http_request_com against the local fixture server (what arrives, what comes back, status
// codes, time-outs, certificates, failed and hostile replies on every kind of calling thread) and
// against a recording request object where only the calls show what was asked (the platform's
// object here ignores its own time-outs and proxy).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_fixture.h"

#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "player/web/tests/busy_ui_thread.h"
#include "player/web/tests/hostile_family.h"
#include "player/web/tests/late_listener.h"

#include "player/web/charset.h"
#include "player/web/http_com.h"
#include "player/web/system.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A request object that records each member call with its arguments as texts and answers the
// reads with an empty response and the status 200.
class RecordingRequest : public IDispatch {
public:
    std::vector<std::vector<TextValue>> calls;

    std::vector<std::vector<TextValue>> calls_named(const TextValue& name) const {
        std::vector<std::vector<TextValue>> found;
        for (const auto& call : calls) {
            if (call[0] == name) found.push_back(call);
        }
        return found;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        const std::wstring name = names[0];
        auto known = ids_.find(name);
        if (known == ids_.end()) known = ids_.emplace(name, static_cast<DISPID>(ids_.size() + 1)).first;
        *ids = known->second;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        std::wstring name;
        for (const auto& entry : ids_) {
            if (entry.second == id) name = entry.first;
        }
        std::vector<TextValue> call = {TextValue(name.begin(), name.end())};
        for (UINT i = params->cArgs; i > 0; --i) {
            Variant argument;
            VariantCopy(argument.reset(), &params->rgvarg[i - 1]);
            call.push_back(argument.to_text());
        }
        calls.push_back(call);
        if (result == nullptr) return S_OK;
        VariantInit(result);
        if (name == L"WaitForResponse") {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        } else if (name == L"Status") {
            result->vt = VT_I4;
            result->lVal = 200;
        }
        return S_OK;
    }

private:
    ULONG references_ = 1;
    std::map<std::wstring, DISPID> ids_;
};

// Runs one request on a recording object and hands back its calls.
RecordingRequest record(const TextValue& url, ComRequestOptions options) {
    RecordingRequest recorder;
    recorder.AddRef();
    const DispatchRef object(&recorder);
    options.request_object = &object;
    http_request_com(url, options);
    return recorder;
}

std::vector<TextValue> header_calls(const RecordingRequest& recorder) {
    std::vector<TextValue> lines;
    for (const auto& call : recorder.calls_named("SetRequestHeader")) lines.push_back(call[1] + ": " + call[2]);
    return lines;
}

TextValue secure_url(int port, const TextValue& path) { return "https://127.0.0.1:" + std::to_string(port) + path; }

TEST(HttpRequestCom, GetWithoutOptionsSendsTheDefaultLinesOneByOne) {
    const TextValue url = origin_url("/plain");
    TextValue headers;
    int32_t status = -1;
    ComRequestOptions options;
    options.request_headers = &headers;
    options.status = &status;
    const Echo echo(http_request_com(url, options));
    EXPECT_EQ(echo.request_line, "GET /plain");
    EXPECT_EQ(status, 200);
    EXPECT_THAT(echo.headers, Contains("Accept: */*"));
    EXPECT_THAT(echo.headers, Contains("Referer: " + url));
    EXPECT_THAT(echo.headers, Contains("Accept-Language: zh-cn"));
    EXPECT_THAT(echo.lines_named("User-Agent"), ElementsAre(TextValue("User-Agent: ") + DEFAULT_USER_AGENT));
    EXPECT_THAT(echo.lines_named("Cookie"), IsEmpty());
    EXPECT_EQ(headers, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\nUser-Agent: " +
                           DEFAULT_USER_AGENT);

    const RecordingRequest recorder = record(url, {});
    EXPECT_THAT(header_calls(recorder),
                ElementsAre("Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
                            TextValue("User-Agent: ") + DEFAULT_USER_AGENT));
    EXPECT_THAT(recorder.calls_named("Open"), ElementsAre(ElementsAre("Open", "GET", url, "-1")));  // -1: true
}

TEST(HttpRequestCom, MethodTableAndBodies) {
    struct Case {
        HttpMethod method;
        TextValue post_text;
        ByteArray post_bytes;
        TextValue request_line;
        TextValue body;
        bool form_type;
    };
    const Case cases[] = {
        {0, "", {}, "GET /m", "", false},
        {9, "", {}, "GET /m", "", false},
        {-1, "", {}, "GET /m", "", false},
        {1, "key=k&list=[{}]", {}, "POST /m", "key=k&list=[{}]", true},
        {1, "text loses", {'b', 'y', 't', 'e', 's'}, "POST /m", "bytes", true},
        {3, "put body", {}, "PUT /m", "put body", false},
        {4, "", {}, "OPTIONS /m", "", false},
        {5, "", {}, "DELETE /m", "", false},
    };
    for (const Case& c : cases) {
        ByteArray post_bytes = c.post_bytes;
        ComRequestOptions options;
        options.method = c.method;
        options.post_text = c.post_text;
        options.post_bytes = &post_bytes;
        const Echo echo(http_request_com(origin_url("/m"), options));
        EXPECT_EQ(echo.request_line, c.request_line) << c.method;
        EXPECT_EQ(echo.body, c.body) << c.method;
        EXPECT_EQ(echo.values_named("Content-Type") ==
                      std::vector<TextValue>{"application/x-www-form-urlencoded"},
                  c.form_type)
            << c.method;
    }
    // A GET hands a given body to the object too (the platform's object here drops it on the
    // wire, so only the call shows it).
    ComRequestOptions get_with_body;
    get_with_body.post_text = "sent=1";
    EXPECT_THAT(record(origin_url("/m"), get_with_body).calls_named("Send"),
                ElementsAre(ElementsAre("Send", "sent=1")));

    int32_t status = 0;
    ComRequestOptions head;
    head.method = 2;
    head.status = &status;
    EXPECT_THAT(http_request_com(origin_url("/h?size=100"), head), IsEmpty());
    EXPECT_EQ(status, 200);
}

TEST(HttpRequestCom, StatusCodesAndRedirects) {
    struct Case {
        TextValue path;
        bool forbid_redirect;
        int32_t status;
    };
    const Case cases[] = {
        {"/s?status=201", false, 201},
        {"/s?status=404&body=gone", false, 404},
        {"/s?status=500", false, 500},
        {"/s?status=302&h=Location:/landed", true, 302},
        {"/s?status=302&h=Location:/landed", false, 200},
    };
    for (const Case& c : cases) {
        int32_t status = -1;
        ComRequestOptions options;
        options.status = &status;
        options.forbid_redirect = c.forbid_redirect;
        http_request_com(origin_url(c.path), options);
        EXPECT_EQ(status, c.status) << c.path;
    }
    EXPECT_EQ(as_text(http_request_com(origin_url("/s?status=404&body=gone"))), "gone");
}

TEST(HttpRequestCom, TimeOutsAreHandedToTheObjectAndBoundTheWait) {
    struct Case {
        Optional<int32_t> seconds;
        std::vector<TextValue> set;  // empty: SetTimeouts not called
    };
    const Case cases[] = {
        {30, {"30000", "30000", "30000", "30000"}},
        {{}, {"15000", "15000", "15000", "15000"}},
        {0, {"15000", "15000", "15000", "15000"}},
        {-5, {"15000", "15000", "15000", "15000"}},
        {-1, {}},
        {3000000, {"2147483647", "2147483647", "2147483647", "2147483647"}},
    };
    for (const Case& c : cases) {
        ComRequestOptions options;
        options.timeout_seconds = c.seconds;
        const RecordingRequest recorder = record(origin_url("/t"), options);
        const auto calls = recorder.calls_named("SetTimeouts");
        if (c.set.empty()) {
            EXPECT_THAT(calls, IsEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(std::vector<TextValue>(calls[0].begin() + 1, calls[0].end()), c.set);
        }
    }

    // A server that accepts and never answers: the call ends after the time-out, as a failure.
    const TextValue silent = local_url(fixture_ports().silent, "/never");
    int32_t status = -1;
    TextValue response_headers = "stale";
    ComRequestOptions options;
    options.timeout_seconds = 1;
    options.status = &status;
    options.response_headers = &response_headers;
    const DWORD started = GetTickCount();
    EXPECT_THAT(http_request_com(silent, options), IsEmpty());
    EXPECT_LT(GetTickCount() - started, 10000u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(response_headers, "");
}

TEST(HttpRequestCom, ProxyAndItsBasicCredentials) {
    const TextValue proxy = "127.0.0.1:" + std::to_string(fixture_ports().proxy);
    struct Case {
        TextValue proxy;
        TextValue user;
        TextValue password;
        Optional<int32_t> mode;
        std::vector<TextValue> authorization;
    };
    const Case cases[] = {
        {proxy, "user", "pass", {}, {"Basic " + base64_encode({'u', 's', 'e', 'r', ':', 'p', 'a', 's', 's'})}},
        {proxy, "user", "", 1, {"Basic dXNlcjo="}},
        {proxy, "user", "pass", 2, {}},
        {"", "user", "pass", {}, {}},
        {proxy, "", "pass", {}, {}},
    };
    for (const Case& c : cases) {
        ComRequestOptions options;
        options.proxy = c.proxy;
        options.proxy_user = c.user;
        options.proxy_password = c.password;
        options.proxy_auth_mode = c.mode;
        // The platform's object here ignores its proxy setting, so the request reaches the origin
        // or the proxy listener; both echo what they received.
        const Echo echo(http_request_com(origin_url("/p"), options));
        EXPECT_EQ(echo.values_named("Proxy-Authorization"), c.authorization) << c.user << c.mode.value_or(1);

        const RecordingRequest recorder = record(origin_url("/p"), options);
        const auto set_proxy = recorder.calls_named("SetProxy");
        if (c.proxy.empty()) {
            EXPECT_THAT(set_proxy, IsEmpty());
        } else {
            EXPECT_THAT(set_proxy, ElementsAre(ElementsAre("SetProxy", "2", c.proxy)));
        }
    }
}

TEST(HttpRequestCom, HeaderLinesArriveOnceEachAndCallersGetTheirForms) {
    TextValue headers = "x-a: one\r\nConnection: keep-alive\r\nX-A: two\r\nconnection: close\r\nno colon";
    const RecordingRequest recorder = [&] {
        ComRequestOptions options;
        options.request_headers = &headers;
        options.add_default_headers = false;
        return record(origin_url("/h"), options);
    }();
    EXPECT_THAT(header_calls(recorder), ElementsAre("X-A: one, two", "Connection: close"));
    EXPECT_EQ(headers, "X-A: one\r\nConnection: keep-alive\r\nX-A: two\r\nConnection: close");

    TextValue kept = "x-lower: 1\r\nx-lower: 2";
    ComRequestOptions options;
    options.request_headers = &kept;
    options.normalise_header_names = false;
    const Echo echo(http_request_com(origin_url("/h"), options));
    EXPECT_THAT(echo.lines_named("X-Lower"), ElementsAre("x-lower: 1, 2"));
    EXPECT_EQ(kept.rfind("x-lower: 1\r\nx-lower: 2\r\nAccept: */*", 0), 0u);
}

TEST(HttpRequestCom, CookiesGoOutAndComeBackMerged) {
    struct Case {
        CookieList given;
        CookieList given_after;
        std::vector<TextValue> sent;
        CookieList merged;
    };
    const Case cases[] = {
        {"Cookie: a=1; b=2", " a=1; b=2", {"a=1; b=2"}, "s=9; a=1; b=2"},
        {"", "", {""}, "s=9"},
        {"s=1; t=2", "s=1; t=2", {"s=1; t=2"}, "s=9; t=2"},
    };
    for (const Case& c : cases) {
        CookieList given = c.given;
        CookieList received;
        ComRequestOptions options;
        options.request_cookies = &given;
        options.response_cookies = &received;
        const Echo echo(http_request_com(origin_url("/c?h=Set-Cookie:s=9;+Path=/"), options));
        EXPECT_EQ(echo.values_named("Cookie"), c.sent) << c.given;
        EXPECT_EQ(received, c.merged) << c.given;
        EXPECT_EQ(given, c.merged) << c.given;  // the caller's list takes the merged one
    }
    CookieList received;
    ComRequestOptions options;
    options.response_cookies = &received;
    http_request_com(origin_url("/c?h=Set-Cookie:u=1;+Path=/&h=Set-Cookie:v=2"), options);
    EXPECT_EQ(received, "u=1; v=2");

    // Without merging the new cookies are given as the server set them.
    CookieList given = "old=1";
    CookieList fresh;
    ComRequestOptions unmerged;
    unmerged.request_cookies = &given;
    unmerged.response_cookies = &fresh;
    unmerged.merge_cookies = false;
    http_request_com(origin_url("/c?h=Set-Cookie:n=2"), unmerged);
    EXPECT_EQ(fresh, "n=2");
    EXPECT_EQ(given, "old=1");
}

TEST(HttpRequestCom, CertificatesAndFailuresOnAReusedObject) {
    ASSERT_TRUE(trust_certificate(HTTP_FIXTURE_STATE_DIR "/secure.der"));
    const FixturePorts ports = fixture_ports();
    int32_t status = 0;
    ComRequestOptions options;
    options.status = &status;
    EXPECT_EQ(Echo(http_request_com(secure_url(ports.secure, "/tls"), options)).request_line, "GET /tls");
    EXPECT_EQ(status, 200);
    EXPECT_THAT(http_request_com(secure_url(ports.untrusted, "/tls"), options), IsEmpty());
    EXPECT_EQ(status, 0);

    // A caller's object that holds a response keeps none of it for a failed request.
    ASSERT_TRUE(com_initialise());
    {
        const DispatchRef object = create_automation_object(L"WinHttp.WinHttpRequest.5.1");
        ASSERT_TRUE(object);
        TextValue response_headers;
        ComRequestOptions reused;
        reused.request_object = &object;
        reused.status = &status;
        reused.response_headers = &response_headers;
        EXPECT_THAT(http_request_com(origin_url("/first?body=earlier"), reused), Not(IsEmpty()));
        EXPECT_EQ(status, 200);
        EXPECT_THAT(http_request_com(local_url(ports.refused, "/second"), reused), IsEmpty());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(response_headers, "");
        EXPECT_THAT(http_request_com("nothing://here", reused), IsEmpty());
    }
    com_uninitialise();
}

// A connection that finds nobody listening is tried again within the time-out, on a new object
// (on its worker) and on a caller's (on the calling thread): a service that is still starting is
// reached once it listens, a body and all (nothing of the request had gone out), and asked once.
// A port where nobody listens still fails within about two seconds.
TEST(HttpRequestCom, AConnectionIsTriedAgainUntilTheServerListens) {
    ASSERT_TRUE(com_initialise());
    const DispatchRef callers = create_automation_object(L"WinHttp.WinHttpRequest.5.1");
    for (const DispatchRef* object : {static_cast<const DispatchRef*>(nullptr), &callers}) {
        const char* where = object == nullptr ? "a new object" : "the caller's object";
        for (const HttpMethod method : {HTTP_METHOD_GET, HTTP_METHOD_POST}) {
            LateListener late(LATE_LISTENER_DELAY_MS, "late");
            ComRequestOptions options;
            options.method = method;
            options.post_text = "body";
            options.request_object = object;
            int32_t status = 0;
            options.status = &status;
            EXPECT_EQ(as_text(http_request_com(late.url("/late"), options)), "late") << where << method_name(method);
            EXPECT_EQ(status, 200) << where;
            EXPECT_EQ(late.answered(), 1) << where << method_name(method);
        }
        const LateListener never(NEVER_LISTENS_MS, "");
        ComRequestOptions options;
        options.request_object = object;
        const ULONGLONG started = GetTickCount64();
        EXPECT_THAT(http_request_com(never.url("/nobody"), options), IsEmpty()) << where;
        const ULONGLONG took = GetTickCount64() - started;
        std::printf("refused on %s: empty after %llu ms\n", where, took);
        EXPECT_LE(took, REFUSAL_ALLOWED_MS) << where;
    }
    EXPECT_TRUE(callers);
}

// A request that fails or meets a hostile server, and what it must end as: the kinds of the
// hostile family (tools/fixtures/hostile_replies.py), with the body bound of update replies.
struct HostileProbe {
    TextValue name;
    TextValue url;
    HostileCase reply;
};

constexpr size_t BODY_BOUND = size_t{4} << 20;
constexpr int32_t TIMEOUT_SECONDS = 10;
constexpr int32_t STALL_TIMEOUT_SECONDS = 1;

std::vector<HostileProbe> hostile_probes() {
    const FixturePorts ports = fixture_ports();
    HostileCase refused;
    refused.expect = "no_reply";
    std::vector<HostileProbe> probes = {
        {"refused http", local_url(ports.refused, "/refused"), refused},
        {"refused https", secure_url(ports.refused, "/refused"), refused},
    };
    const HostileFamily family = read_hostile_family(HTTP_FIXTURE_STATE_DIR "/hostile_family.json");
    for (const HostileCase& c : family.cases) {
        probes.push_back({c.name + " (seed " + std::to_string(family.seed) + ")", origin_url("/hostile?" + c.query), c});
    }
    return probes;
}

ULONGLONG allowed_ms(const HostileProbe& probe) { return probe.reply.allowed_ms(STALL_TIMEOUT_SECONDS * 1000); }

// How a request ended.
struct Ending {
    ByteArray body;
    bool too_large = false;
    ULONGLONG milliseconds = 0;
};

Ending run_probe(const HostileProbe& probe, const DispatchRef* object = nullptr) {
    Ending ending;
    ComRequestOptions options;
    options.timeout_seconds = probe.reply.is("stall") ? STALL_TIMEOUT_SECONDS : TIMEOUT_SECONDS;
    options.body_limit = BODY_BOUND;
    options.too_large = &ending.too_large;
    options.request_object = object;
    const ULONGLONG started = GetTickCount64();
    ending.body = http_request_com(probe.url, options);
    ending.milliseconds = GetTickCount64() - started;
    return ending;
}

std::vector<Ending> run_probes(const std::vector<HostileProbe>& probes) {
    std::vector<Ending> endings;
    for (const HostileProbe& probe : probes) endings.push_back(run_probe(probe));
    return endings;
}

// Each request on an object of the caller's, made for it on the calling thread. The objects are
// kept to the end of the process: one whose body was dropped while it came in may still be
// written to by the platform's object here (see http_com.h).
std::vector<Ending> run_probes_on_callers_objects(const std::vector<HostileProbe>& probes) {
    static auto* kept = new std::vector<DispatchRef>;  // never released
    std::vector<Ending> endings;
    for (const HostileProbe& probe : probes) {
        kept->push_back(create_automation_object(L"WinHttp.WinHttpRequest.5.1"));
        endings.push_back(kept->back() ? run_probe(probe, &kept->back()) : Ending{});
    }
    return endings;
}

// The fixture's body bytes: byte i is i*7 % 251.
bool is_pattern(const ByteArray& body) {
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != static_cast<uint8_t>((i * 7) % 251)) return false;
    }
    return true;
}

// The oracle: what the reply's kind allows the request to give.
void expect_ending(const HostileProbe& probe, const Ending& ending, const char* thread) {
    SCOPED_TRACE(probe.name + " on " + thread + ": " + probe.reply.query + ", ended after " +
                 std::to_string(ending.milliseconds) + " ms with " + std::to_string(ending.body.size()) + " bytes");
    EXPECT_LE(ending.milliseconds, allowed_ms(probe));
    const HostileCase& reply = probe.reply;
    if (reply.is("whole")) {
        EXPECT_EQ(ending.body.size(), reply.size);
        EXPECT_TRUE(is_pattern(ending.body));
    } else if (reply.is("cut")) {
        // The object may hand over the part that came, as if it were the whole body.
        EXPECT_LT(static_cast<double>(ending.body.size()), reply.length);
        EXPECT_TRUE(is_pattern(ending.body));
    } else {
        EXPECT_THAT(ending.body, IsEmpty());
    }
    EXPECT_EQ(ending.too_large, reply.is("too_large"));
}

// Refused connections and the hostile family end in time with what their kind allows, whichever
// thread asks: the test's own, the UI thread while a timer keeps its window messages coming (the
// object's own wait there would start its time again at each), a worker while the UI thread
// handles window events, and the caller's object on the test's thread.
TEST(HttpRequestCom, FailedAndHostileRepliesEndInTimeOnEveryThread) {
    ASSERT_TRUE(trust_certificate(HTTP_FIXTURE_STATE_DIR "/secure.der"));
    const std::vector<HostileProbe> probes = hostile_probes();
    ASSERT_GT(probes.size(), 10u);

    const std::vector<Ending> own_thread = run_probes(probes);
    ASSERT_TRUE(com_initialise());
    const std::vector<Ending> with_callers_object = run_probes_on_callers_objects(probes);
    com_uninitialise();

    ULONGLONG allowed = 0;
    for (const HostileProbe& probe : probes) allowed += allowed_ms(probe);
    const auto ui = busy_ui_thread::run_on_ui_thread_and_worker<std::vector<Ending>>(
        [probes] { return run_probes(probes); }, static_cast<DWORD>(2 * allowed + 10000));
    ASSERT_TRUE(ui.outcome.ended) << "the requests of the UI thread did not end";
    ASSERT_TRUE(ui.outcome.on_ui_thread);
    EXPECT_GT(ui.outcome.ticks, 0);

    ASSERT_EQ(ui.ui_thread.size(), probes.size());
    ASSERT_EQ(ui.worker.size(), probes.size());
    std::printf("how long each request took: on the test's thread, with its object, on the UI thread, on a worker\n");
    for (size_t i = 0; i < probes.size(); ++i) {
        std::printf("%-34s %-8s %6llu %6llu %6llu %6llu ms\n", probes[i].name.c_str(), probes[i].reply.expect.c_str(),
                    own_thread[i].milliseconds, with_callers_object[i].milliseconds, ui.ui_thread[i].milliseconds,
                    ui.worker[i].milliseconds);
        expect_ending(probes[i], own_thread[i], "the test's thread");
        expect_ending(probes[i], with_callers_object[i], "the test's thread with an object of its own");
        expect_ending(probes[i], ui.ui_thread[i], "the UI thread");
        expect_ending(probes[i], ui.worker[i], "a worker under the waiting UI thread");
    }
}

// True when every heap of the process is whole.
bool heaps_whole() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    }
    return count > 0;
}

// Allocates, fills and frees blocks of many sizes, as a program goes on doing: memory freed
// earlier is handed out again and the heaps' lists are walked.
void churn_heaps() {
    std::vector<std::unique_ptr<char[]>> blocks(64);
    for (size_t i = 0; i < 4096; ++i) {
        const size_t size = 16 + (i * 7919) % 70000;
        blocks[i % blocks.size()].reset(new char[size]);
        std::memset(blocks[i % blocks.size()].get(), 0x5A, size);
    }
}

// A reply dropped for its announced length while its body streams in: the platform's object here
// may still finish a read into memory it frees when released, so an object let go at once can
// leave a heap corrupt (and the program to fail at a later allocation).
TEST(HttpRequestCom, RepliesDroppedWhileTheirBodiesStreamInLeaveTheHeapsWhole) {
    // A fault on a corrupt heap fails the test at once, not after a debugger's wait.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* fault) -> LONG {
        std::fprintf(stderr, "fault %08lx: a heap is corrupt\n",
                     static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
    });
    int corrupt = 0;
    for (int i = 0; i < 12; ++i) {
        bool too_large = false;
        ComRequestOptions options;
        options.body_limit = BODY_BOUND;
        options.too_large = &too_large;
        EXPECT_THAT(http_request_com(origin_url("/stream?end=whole&length=33554432&size=33554432"), options), IsEmpty());
        EXPECT_TRUE(too_large);
        Sleep(100);  // the reads under way end with the next data
        churn_heaps();
        if (!heaps_whole()) ++corrupt;
    }
    EXPECT_EQ(corrupt, 0);
}

}  // namespace
