// The user and certificate providers on the stand-in host: a user with 50
// attributes of N values each written and read back (the attribute-list
// road, which must grow linearly in N), a listing of 200 users (alone and
// beside one large user) and a read of one of them, and listings of 100
// server and root certificates.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/host/startedHost.h"
#include "host/hostSetup.h"
#include "host/hostState.h"
#include "host/jixlib.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "testSupport/scratchFolder.h"

namespace {

// The project's root, as the build configured it.
const std::string kSourceDir = RADKYM_SOURCE_DIR;

const char kUserMapping[] =
    "<config><mapping xml_name_inner='user' xml_name_outer='users'>"
    "<selectors><s kym_name='Users'/></selectors>"
    "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='cleartextPassword'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='hashedPassword'/>"
    "<property_map kym_name='--Password' kym_type='' xml_name='encryptedPassword'/>"
    "<property_map kym_name='--Store-Hash' kym_type='' xml_name='storeHashOfPassword'/>"
    "<property_map kym_name='--Profile' kym_type='' xml_name='authenticationProfile'/>"
    "<property_map kym_name='check_list' kym_type='check_list' xml_name='checkItems' is_attribute='false'/>"
    "<property_map kym_name='reply_list' kym_type='reply_list' xml_name='replyItems' is_attribute='false'/>"
    "</mapping></config>";

std::string CertificateMapping(const char* inner, const char* outer, const char* database) {
  return std::string("<config><mapping xml_name_inner='") + inner + "' xml_name_outer='" + outer +
         "'><selectors><s kym_name='" + database + "'/></selectors>"
         "<property_map kym_name='--Password' kym_type='to_be_encrypted' xml_name='cleartextPassword' "
         "is_attribute='false'/>"
         "<property_map kym_name='--Password' kym_type='encrypted' xml_name='encryptedPassword'/>"
         "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
         "<property_map kym_name='' kym_type='' xml_name='issued_by'/>"
         "<property_map kym_name='' kym_type='' xml_name='friendly_name'/>"
         "<property_map kym_name='' kym_type='' xml_name='expiration_date'/>"
         "<property_map kym_name='' kym_type='' xml_name='data'/></mapping></config>";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 0x0f]);
  }
  return text;
}

// Up to 50 dictionary attributes that take a string or a 4-byte number,
// with the list they go to: the check list for check items, else the reply
// list.
struct ListAttribute {
  std::string name;
  // The dictionary's type name, which the write takes only as it is.
  std::string type;
  bool number;
  bool reply;
};

std::vector<ListAttribute> ListAttributes() {
  std::vector<ListAttribute> attributes;
  std::istringstream in(ReadFile(kSourceDir + "/platform/host/data/dictionary.txt"));
  std::string line;
  while (std::getline(in, line) && attributes.size() < 50) {
    std::istringstream words(line);
    std::string keyword, name, number, type, flag;
    words >> keyword >> name >> number >> type;
    if (keyword != "attribute" || (type != "string" && type != "stringnz" && type != "int4")) continue;
    bool check = false, reply = false, unlisted = false;
    while (words >> flag) {
      check = check || flag == "check";
      reply = reply || flag == "reply";
      unlisted = unlisted || flag == "unlisted";
    }
    if (!unlisted) attributes.push_back({name, type, type == "int4", reply || !check});
  }
  return attributes;
}

// One host with the dictionary and an in-memory database for the whole run.
StartedHost& Host() {
  static std::unique_ptr<StartedHost> host = [] {
    std::string error;
    if (!jixhostOpenDatabase(nullptr, &error) ||
        !jixhostLoadDictionary((kSourceDir + "/platform/host/data/dictionary.txt").c_str(),
                               jixhostMasterDictionaryName, &error)) {
      std::fprintf(stderr, "cannot set the host up: %s\n", error.c_str());
      std::exit(1);
    }
    static std::string dir = testSupport::TemporaryFolder() + "/radkym-bench-XXXXXX";
    if (::mkdtemp(&dir[0]) == nullptr) std::exit(1);
    jixhostSetState("privateDir", dir + "/");
    // The certificate files go with the run.
    std::atexit([] { testSupport::RemoveTree(dir); });
    return std::make_unique<StartedHost>();
  }();
  return *host;
}

template <class T>
void StartOnce(const std::string& mapping, const char* prefix, const char* node) {
  StartedHost& host = Host();
  host.Server()->SetConfigurationTree(StartedHostParse(mapping));
  weltPtr<weltObject<T>> provider;
  zepCreateInstance(&provider);
  (void)node;
  if (FAILED(host.Start(static_cast<IZepInit*>(provider), std::string("<component><init resource_provider_uri='") +
                                                               prefix + "' database_path='/config/mapping'/></component>"))) {
    std::fprintf(stderr, "cannot start the provider under %s\n", prefix);
    std::exit(1);
  }
}

void UserProvider() {
  static const bool started = (StartOnce<CRadKymUserProvider>(kUserMapping, "/users/", "users"), true);
  (void)started;
}

std::string UserBody(const std::string& id, int values) {
  std::string check = "<checkItems>";
  std::string reply = "<replyItems>";
  for (const ListAttribute& attribute : ListAttributes()) {
    std::string& list = attribute.reply ? reply : check;
    for (int i = 0; i < values; ++i) {
      list += "<attribute name='" + attribute.name + "' type='" + attribute.type +
              "' order='" + std::to_string(values - i) + "' value='" +
              (attribute.number ? std::to_string(i + 1) : "value " + std::to_string(i)) + "'/>";
    }
  }
  return "<user id='" + id + "' description='bench' cleartextPassword='pw' storeHashOfPassword='true' "
         "authenticationProfile='dial-in'>" + check + "</checkItems>" + reply + "</replyItems></user>";
}

// Write and read of one user with 50 attributes of N values each.
void UserAttributeListsWrite(benchmark::State& state) {
  UserProvider();
  const int values = static_cast<int>(state.range(0));
  const std::string body = UserBody("bench-user", values);
  const size_t attributes = ListAttributes().size();
  for (auto _ : state) {
    const jixhostOutcome outcome = Host().Put("/users/?mode=add", body);
    if (outcome.status != 200) {
      state.SkipWithError(("write answered " + std::to_string(outcome.status)).c_str());
      break;
    }
  }
  state.counters["attributes"] = static_cast<double>(attributes);
  state.counters["values"] = benchmark::Counter(static_cast<double>(attributes * values) * state.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A user item's blob holds at most 65535 bytes, about 80 values of each of
// the 50 attributes here.
BENCHMARK(UserAttributeListsWrite)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

void UserAttributeListsRead(benchmark::State& state) {
  UserProvider();
  const int values = static_cast<int>(state.range(0));
  const jixhostOutcome written = Host().Put("/users/?mode=add", UserBody("bench-user", values));
  if (written.status != 200) {
    state.SkipWithError(("write answered " + std::to_string(written.status) + written.message).c_str());
    return;
  }
  const size_t attributes = ListAttributes().size();
  size_t bytes = 0;
  for (auto _ : state) {
    const jixhostOutcome outcome = Host().Get("/users/[@id='bench-user']");
    bytes = outcome.body.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["values"] = benchmark::Counter(static_cast<double>(attributes * values) * state.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(UserAttributeListsRead)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMicrosecond);

// 200 users as an administrator's page lists them: each with a hashed
// password, a profile, a description and a few check and reply values, all
// read whole before they are shown. False when they could not be written.
bool ListedUsers() {
  UserProvider();
  static const bool written = [] {
    std::string body = "<users>";
    for (int i = 0; i < 200; ++i) {
      body += "<user id='listed-" + std::to_string(i) + "' description='user " + std::to_string(i) +
              "' cleartextPassword='pw' storeHashOfPassword='true' authenticationProfile='dial-in'>"
              "<checkItems><attribute name='Service-Type' type='int4' value='2'/></checkItems><replyItems>"
              "<attribute name='Reply-Message' type='string' order='1' value='Welcome'/>"
              "<attribute name='Reply-Message' type='string' order='2' value='back'/>"
              "<attribute name='Session-Timeout' type='int4' value='3600'/>"
              "<attribute name='Framed-IPv6-Prefix' type='ipV6Prefix' order='1' value='2001:db8::/64'/>"
              "</replyItems></user>";
    }
    body += "</users>";
    return Host().Put("/users/?mode=merge_all", body).status == 200;
  }();
  return written;
}

// One GET of url per iteration, over the listed users and whatever the
// case added to them.
void ReadUsers(benchmark::State& state, const std::string& url) {
  size_t bytes = 0;
  for (auto _ : state) {
    const jixhostOutcome outcome = Host().Get(url);
    bytes = outcome.body.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// Listing the 200 users.
void UserListing(benchmark::State& state) {
  if (!ListedUsers()) {
    state.SkipWithError("the users could not be written");
    return;
  }
  ReadUsers(state, "/users/");
}
BENCHMARK(UserListing)->Unit(benchmark::kMillisecond);

// Listing them beside one user with 50 attributes of 80 values each, the
// most a user's blob holds: the road of every value, at length.
void UserListingWithLargeUser(benchmark::State& state) {
  // Written once, so that a repetition counts the listing alone.
  static const bool large = ListedUsers() && Host().Put("/users/?mode=add", UserBody("listed-large", 80)).status == 200;
  if (!large) {
    state.SkipWithError("the users could not be written");
    return;
  }
  ReadUsers(state, "/users/");
}
BENCHMARK(UserListingWithLargeUser)->Unit(benchmark::kMillisecond);

// Reading one of the listed users alone.
void UserListingSingleRead(benchmark::State& state) {
  if (!ListedUsers()) {
    state.SkipWithError("the users could not be written");
    return;
  }
  ReadUsers(state, "/users/[@id='listed-7']");
}
BENCHMARK(UserListingSingleRead)->Unit(benchmark::kMicrosecond);

// Listing 100 certificates, each read from its file and parsed.
void CertificateList(benchmark::State& state, const char* kind) {
  const bool server = std::string(kind) == "server";
  static bool started[2] = {false, false};
  const char* prefix = server ? "/serverCertificates/" : "/rootCertificates/";
  if (!started[server]) {
    started[server] = true;
    StartOnce<CRadKymCertificateProvider>(
        server ? CertificateMapping("serverCertificate", "serverCertificates", "++Server-Certificates")
               : CertificateMapping("rootCertificate", "rootCertificates", "Root-Certificates"),
        prefix, kind);
    const std::string data = Hex(ReadFile(kSourceDir + (server ? "/tests/kym/data/server-legacy.p12"
                                                               : "/tests/kym/data/root-ca.der")));
    std::string body = server ? "<serverCertificates>" : "<rootCertificates>";
    // Ids of their own: the two collections share the folder of the files.
    for (int i = 0; i < 100; ++i) {
      body += server ? "<serverCertificate id='server-" + std::to_string(i) + "' cleartextPassword='secret' data='" +
                           data + "'/>"
                     : "<rootCertificate id='root-" + std::to_string(i) + "' data='" + data + "'/>";
    }
    body += server ? "</serverCertificates>" : "</rootCertificates>";
    const jixhostOutcome outcome = Host().Put(std::string(prefix) + "?mode=merge_all", body);
    if (outcome.status != 200) {
      std::fprintf(stderr, "cannot add the certificates: %d\n", static_cast<int>(outcome.status));
      std::exit(1);
    }
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const jixhostOutcome outcome = Host().Get(prefix);
    bytes = outcome.body.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(CertificateList, root, "root")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CertificateList, server_legacy, "server")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
