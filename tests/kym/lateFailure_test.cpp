// A replace, a merge and a replace_all whose new item fails late (in a
// provider hook, a host store made by a hook, the certificate file, the
// rename) leave the old item, its stored bytes and its certificate file
// exactly as they were, and answer a failure that says why. A replace that
// succeeds removes the old item only once the new one is in place.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kym/CRadKymAddressPoolProvider.h"
#include "kym/CRadKymCertificateProvider.h"
#include "kym/CRadKymProxyProvider.h"
#include "kym/CRadKymTunnelProvider.h"
#include "kym/CRadKymUserProvider.h"
#include "kym/radKymCertificateInspection.h"
#include "kymItemFixture.h"
#include "kymProviderFixture.h"

namespace {

// The five provider classes under test. Only the rootCertificate rows expect files in the ROOT
// folder of the private directory.
enum class Provider { tunnel, pool, user, proxy, rootCertificate };

// mapping configures the provider, prefix is the URI it serves, and outer is the element that
// wraps merge_all and replace_all bodies. databases lists every store the selectors name; Take
// reads all of them.
struct ProviderSetup {
  const char* mapping;
  const char* prefix;
  const char* outer;
  std::vector<const char*> databases;
};

// Returns one function-static setup per provider. rootCertificate breaks out of the switch to the
// closing return, so every path returns a reference to a static.
const ProviderSetup& SetupOf(Provider provider) {
  static const ProviderSetup kTunnel = {
      "<config><mapping xml_name_inner='tunnel' xml_name_outer='tunnels'>"
      "<selectors><s kym_name='Tunnels'/></selectors>"
      "<property_map kym_name='Tunnel-Type' kym_type='uint32' xml_name='tunnelType'/>"
      "<property_map kym_name='Called-Station-Ids' kym_type='' xml_name='calledStationIDs' is_attribute='false'/>"
      "</mapping></config>",
      "/tunnels/", "tunnels", {"Tunnels"}};
  // The type attribute picks the database: 'ip' stores in IP-Addr-Pool and 'ipx' in IPX-Addr-Pool,
  // so an item can move between them.
  static const ProviderSetup kPool = {
      "<config><mapping xml_name_inner='addressPool' xml_name_outer='addressPools'>"
      "<selectors xml_name='type'><a kym_name='IP-Addr-Pool' xml_value='ip'/>"
      "<b kym_name='IPX-Addr-Pool' xml_value='ipx'/></selectors>"
      "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
      "<property_map kym_name='Ranges' kym_type='' xml_name='addressRanges' is_attribute='false'/>"
      "</mapping></config>",
      "/addressPools/", "addressPools", {"IP-Addr-Pool", "IPX-Addr-Pool"}};
  // Three XML attributes share the one --Password property.
  static const ProviderSetup kUser = {
      "<config><mapping xml_name_inner='user' xml_name_outer='users'>"
      "<selectors><s kym_name='Users'/></selectors>"
      "<property_map kym_name='Full-Name' kym_type='string' xml_name='fullName'/>"
      "<property_map kym_name='--Password' kym_type='' xml_name='cleartextPassword'/>"
      "<property_map kym_name='--Password' kym_type='' xml_name='hashedPassword'/>"
      "<property_map kym_name='--Password' kym_type='' xml_name='encryptedPassword'/>"
      "<property_map kym_name='--Store-Hash' kym_type='' xml_name='storeHashOfPassword'/>"
      "<property_map kym_name='--Profile' kym_type='' xml_name='authenticationProfile'/>"
      "</mapping></config>",
      "/users/", "users", {"Users"}};
  // The site attribute picks the database: 'main' maps to Proxies and 'backup' to Proxies-B. The
  // two accounting flags share the Accounting property.
  static const ProviderSetup kProxy = {
      "<config><mapping xml_name_inner='proxy' xml_name_outer='proxies'>"
      "<selectors xml_name='site'><a kym_name='Proxies' xml_value='main'/>"
      "<b kym_name='Proxies-B' xml_value='backup'/></selectors>"
      "<property_map kym_name='Port' kym_type='uint16' xml_name='port'/>"
      "<property_map kym_name='Auth-Method-List' kym_type='' xml_name='includeInAuthenticationMethodsList'/>"
      "<property_map kym_name='Accounting' kym_type='' xml_name='forwardAccountingRequests'/>"
      "<property_map kym_name='Accounting' kym_type='' xml_name='recordAccountingRequestsLocally'/>"
      "</mapping></config>",
      "/proxies/", "proxies", {"Proxies", "Proxies-B"}};
  // issued_to and data are mapped with an empty kym_name.
  static const ProviderSetup kRoot = {
      "<config><mapping xml_name_inner='rootCertificate' xml_name_outer='rootCertificates'>"
      "<selectors><s kym_name='Root-Certificates'/></selectors>"
      "<property_map kym_name='Description' kym_type='string' xml_name='description'/>"
      "<property_map kym_name='' kym_type='' xml_name='issued_to'/>"
      "<property_map kym_name='' kym_type='' xml_name='data'/>"
      "</mapping></config>",
      "/roots/", "rootCertificates", {"Root-Certificates"}};
  switch (provider) {
    case Provider::tunnel:
      return kTunnel;
    case Provider::pool:
      return kPool;
    case Provider::user:
      return kUser;
    case Provider::proxy:
      return kProxy;
    case Provider::rootCertificate:
      break;
  }
  return kRoot;
}

// What is arranged around the request besides the body.
enum class Fault {
  none,
  hostCall,           // the host refuses a call
  rootIsAFile,        // the certificate folder is a plain file
  targetIsAFolder,    // the new certificate's file name is taken by a folder
};

// The DER of the certificate in the committed PKCS#12 file: a second X.509
// certificate, so that a file put in place by mistake shows.
std::string OtherRootCertificate() {
  return DerOfServerCertificate(TestData("server-modern.p12"));
}

// Every key of the database.
std::vector<std::string> Keys(const char* database) {
  // One enumeration into a 4096-byte buffer. length goes in as the buffer size and is read back as
  // the count of bytes to scan.
  std::vector<std::string> keys;
  std::vector<char> chunk(4096);
  uint16_t length = static_cast<uint16_t>(chunk.size());
  uint16_t more = 0;
  if (jixlib_kymEnumerate(database, nullptr, nullptr, nullptr, chunk.data(), &length, &more) != JIXLIB_KYM_OK)
    return {"(enumeration failed)"};
  // Reads consecutive NUL-terminated names and stops at length or at an empty name. Each step
  // moves past the name just pushed and its NUL: for names "a" and "bb" the offset goes 0, then 2,
  // then 5.
  for (size_t at = 0; at < length && chunk[at] != '\0'; at += keys.back().size() + 1)
    keys.emplace_back(chunk.data() + at);
  return keys;
}

// Every stored byte of the item (all its properties), or "(missing)".
std::string ItemBytes(const char* database, const char* item) {
  // The blob comes from the host and is freed with jixlib_kymFreeBuffer once it is copied. Its
  // 16-bit length limits an item to 65535 bytes.
  void* blob = nullptr;
  uint16_t length = 0;
  // Any failed call gives "(missing)", not only an absent item.
  if (jixlib_kymEnumerateBlob(database, item, &blob, &length) != JIXLIB_KYM_OK) return "(missing)";
  const std::string bytes(static_cast<const char*>(blob), length);
  jixlib_kymFreeBuffer(blob);
  return bytes;
}

// The database and the certificate files as they stand.
struct Snapshot {
  // The key joins database and id, so the same id in two databases stays two entries, for example
  // "Proxies/t1" and "Proxies-B/t1".
  std::map<std::string, std::string> items;  // database/key -> bytes
  std::map<std::string, std::string> files;  // name in ROOT -> bytes

  // Equal only when both maps hold the same keys with the same bytes.
  bool operator==(const Snapshot& other) const { return items == other.items && files == other.files; }
};

// Gives only names and sizes, so a failure message shows which entry changed without dumping its
// bytes.
std::string Describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& item : snapshot.items) text += " item " + item.first + " (" + std::to_string(item.second.size()) + " bytes)";
  for (const auto& file : snapshot.files) text += " file " + file.first + " (" + std::to_string(file.second.size()) + " bytes)";
  return text;
}

class LateFailureTest : public KymProviderTest {
 protected:
  // Points the host at this test's private directory again after the base set-up. Each
  // jixhostResetTesting below is followed by the same call.
  void SetUp() override {
    KymProviderTest::SetUp();
    dir.Apply();
  }

  // Starts the class that matches provider with its setup. rootCertificate breaks to the closing
  // return, as in SetupOf.
  HRESULT StartProvider(Provider provider) {
    const ProviderSetup& setup = SetupOf(provider);
    switch (provider) {
      case Provider::tunnel:
        return Start<CRadKymTunnelProvider>(setup.mapping, setup.prefix);
      case Provider::pool:
        return Start<CRadKymAddressPoolProvider>(setup.mapping, setup.prefix);
      case Provider::user:
        return Start<CRadKymUserProvider>(setup.mapping, setup.prefix);
      case Provider::proxy:
        return Start<CRadKymProxyProvider>(setup.mapping, setup.prefix);
      case Provider::rootCertificate:
        break;
    }
    return Start<CRadKymCertificateProvider>(setup.mapping, setup.prefix);
  }

  // Reads every key of every database the setup names, then every entry of ROOT except ".", ".."
  // and "..journals".
  Snapshot Take(Provider provider) const {
    Snapshot snapshot;
    for (const char* database : SetupOf(provider).databases)
      for (const std::string& key : Keys(database))
        snapshot.items[std::string(database) + "/" + key] = ItemBytes(database, key.c_str());
    // When ROOT cannot be opened, for example while it is a plain file, files stays empty.
    if (DIR* folder = ::opendir(dir.Path("ROOT").c_str())) {
      while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // The journals' folder is the journal's own, whose files go with
        // the database once the request is settled; the items' files are
        // what is compared.
        if (name != "." && name != ".." && name != "..journals") snapshot.files[name] = dir.Read("ROOT/" + name);
      }
      ::closedir(folder);
    }
    return snapshot;
  }

  // An ASSERT inside a void helper returns only from Shell, so the test goes on after a failed
  // command; the message names the command.
  void Shell(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

  // Built with the fixture and applied in SetUp. Its destructor removes the directory and
  // everything in it when the test ends.
  TestPrivateDir dir;
};

TEST_F(LateFailureTest, FailedReplaceKeepsTheOldItemItsBytesAndItsFile) {
  // Hex texts of two different DER certificates, the form the data attribute takes.
  const std::string root = HexOf(TestData("root-ca.der"));
  const std::string other = HexOf(OtherRootCertificate());
  const std::string tunnel = "<tunnel id='t1' tunnelType='1'><calledStationIDs>"
                             "<calledStationID value='old-a'/><calledStationID value='old-b'/>"
                             "</calledStationIDs></tunnel>";
  const std::string pool = "<addressPool id='t1' type='ip' description='old'><addressRanges>"
                           "<addressRange startingAddress='10.0.0.1' numberOfAddresses='5'/>"
                           "</addressRanges></addressPool>";
  std::string manyRanges;
  // Runs kMaxRanges + 1 times, because i goes from 0 through kMaxRanges, giving one range more
  // than a pool holds; a limit of 4 gives 5 ranges.
  for (uint32_t i = 0; i <= CRadKymAddressPoolProvider::kMaxRanges; ++i)
    manyRanges += "<addressRange startingAddress='10.1.0.1' numberOfAddresses='1'/>";
  struct Row {
    // Labels the row in every failure message, joined with the mode.
    const char* what;
    Provider provider;
    std::string oldItem;  // stored first, under the id t1
    std::string newItem;  // the item that fails
    // none, hostCall, rootIsAFile or targetIsAFolder; every fault is undone before the second
    // snapshot.
    Fault fault;
    // Rows without a host fault carry count_ here, and it is not armed.
    jixhostCall call;  // with Fault::hostCall
    // The number of calls of that kind that still succeed before one is refused. With 1, the first
    // kymSetPropertyRaw passes and the second is refused.
    uint32_t skip;     // calls of it that still succeed
    // The new item's id is not t1, so only the replace of t1 is tried for this row.
    bool replaceOnly;  // the new item has an id of its own
  } rows[] = {
      {"a called-station identifier without value", Provider::tunnel, tunnel,
       "<tunnel id='t1' tunnelType='2'><calledStationIDs><calledStationID value='new'/><calledStationID/>"
       "</calledStationIDs></tunnel>",
       Fault::none, jixhostCall::count_, 0, false},
      {"a called-station list longer than can be read back", Provider::tunnel, tunnel,
       "<tunnel id='t1' tunnelType='2'><calledStationIDs><calledStationID value='" + std::string(200, 'a') +
           "'/><calledStationID value='" + std::string(200, 'b') + "'/></calledStationIDs></tunnel>",
       Fault::none, jixhostCall::count_, 0, false},
      {"an empty called-station identifier", Provider::tunnel, tunnel,
       "<tunnel id='t1'><calledStationIDs><calledStationID value=''/></calledStationIDs></tunnel>", Fault::none,
       jixhostCall::count_, 0, false},
      {"the host refuses the called-station store", Provider::tunnel, tunnel,
       "<tunnel id='t1' tunnelType='2'><calledStationIDs><calledStationID value='new'/></calledStationIDs></tunnel>",
       Fault::hostCall, jixhostCall::kymSetPropertyRaw, 1, false},
      {"the host refuses the rename", Provider::tunnel, tunnel, "<tunnel id='t1' tunnelType='2'/>", Fault::hostCall,
       jixhostCall::kymRename, 0, false},
      {"a new id the host does not take", Provider::tunnel, tunnel, "<tunnel id='' tunnelType='2'/>", Fault::none,
       jixhostCall::count_, 0, true},
      {"an address range without numberOfAddresses", Provider::pool, pool,
       "<addressPool id='t1' type='ip' description='new'><addressRanges>"
       "<addressRange startingAddress='10.0.0.9'/></addressRanges></addressPool>",
       Fault::none, jixhostCall::count_, 0, false},
      {"an address range whose start cannot be read", Provider::pool, pool,
       "<addressPool id='t1' type='ip' description='new'><addressRanges>"
       "<addressRange startingAddress='10.0.0.x' numberOfAddresses='2'/></addressRanges></addressPool>",
       Fault::none, jixhostCall::count_, 0, false},
      {"more address ranges than a pool holds", Provider::pool, pool,
       "<addressPool id='t1' type='ip' description='new'><addressRanges>" + manyRanges +
           "</addressRanges></addressPool>",
       Fault::none, jixhostCall::count_, 0, false},
      {"a pool moved to the other database fails there", Provider::pool, pool,
       "<addressPool id='t1' type='ipx' description='new'><addressRanges>"
       "<addressRange startingAddress='0A000009'/></addressRanges></addressPool>",
       Fault::none, jixhostCall::count_, 0, false},
      {"the host refuses the password store", Provider::user,
       "<user id='t1' fullName='Old' cleartextPassword='pw' storeHashOfPassword='true' authenticationProfile='p'/>",
       "<user id='t1' fullName='New' cleartextPassword='pw2' storeHashOfPassword='false'/>", Fault::hostCall,
       jixhostCall::kymSetPropertyRaw, 1, false},
      {"the host refuses the flag store", Provider::proxy,
       "<proxy id='t1' site='backup' port='1812' includeInAuthenticationMethodsList='true' "
       "forwardAccountingRequests='true' recordAccountingRequestsLocally='false'/>",
       "<proxy id='t1' site='backup' port='1813' includeInAuthenticationMethodsList='false'/>", Fault::hostCall,
       jixhostCall::kymSetPropertyRaw, 1, false},
      {"the host refuses the flag store in the other database", Provider::proxy,
       "<proxy id='t1' site='backup' port='1812' includeInAuthenticationMethodsList='true'/>",
       "<proxy id='t1' site='main' port='1813' includeInAuthenticationMethodsList='false'/>", Fault::hostCall,
       jixhostCall::kymSetPropertyRaw, 1, false},
      {"the certificate folder is a file", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", Fault::rootIsAFile, jixhostCall::count_,
       0, false},
      {"the private directory is unknown", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", Fault::hostCall,
       jixhostCall::get_gszPrivateDir, 0, false},
      {"the host refuses the certificate's rename", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", Fault::hostCall, jixhostCall::kymRename,
       0, false},
      {"the host refuses the certificate's store", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", Fault::hostCall,
       jixhostCall::kymSetPropertyRaw, 0, false},
      {"a certificate without bytes whose rename is refused", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t1' description='new' data=''/>", Fault::hostCall, jixhostCall::kymRename, 0, false},
      {"the new certificate's file name is a folder", Provider::rootCertificate,
       "<rootCertificate id='t1' description='old' data='" + root + "'/>",
       "<rootCertificate id='t2' description='new' data='" + other + "'/>", Fault::targetIsAFolder,
       jixhostCall::count_, 0, true},
  };
  // Each row starts a fresh provider; Start stops whatever the host was running first.
  for (const Row& row : rows) {
    const ProviderSetup& setup = SetupOf(row.provider);
    ASSERT_EQ(S_OK, StartProvider(row.provider)) << row.what << LastHandled();
    // replace selects t1 with a child predicate and sends the bare item. merge_all and replace_all
    // wrap the item in the outer element, for example "<tunnels><tunnel .../></tunnels>".
    const struct {
      const char* mode;
      std::string url;
      std::string body;
    } modes[] = {
        {"replace", std::string(setup.prefix) + "mode=replace&child=[@id='t1']", row.newItem},
        {"merge_all", std::string(setup.prefix) + "?mode=merge_all",
         "<" + std::string(setup.outer) + ">" + row.newItem + "</" + setup.outer + ">"},
        {"replace_all", std::string(setup.prefix) + "?mode=replace_all",
         "<" + std::string(setup.outer) + ">" + row.newItem + "</" + setup.outer + ">"},
    };
    for (const auto& mode : modes) {
      // Rows with replaceOnly run only the replace mode.
      if (row.replaceOnly && std::string(mode.mode) != "replace") continue;
      const std::string where = std::string(row.what) + ", " + mode.mode;
      // Each mode starts from a reset host and the re-applied private directory, then deletes
      // every item and adds the old one, which must answer 200.
      jixhostResetTesting();
      dir.Apply();
      host.PutWithoutBody(std::string(setup.prefix) + "?mode=delete_all");
      ASSERT_EQ(200, host.Put(std::string(setup.prefix) + "?mode=add", row.oldItem).status) << where;
      // Taken after the old item is stored but before any fault is arranged. Faults are undone
      // before the second snapshot, so only what the request itself changed can differ.
      const Snapshot before = Take(row.provider);
      ASSERT_NE("(missing)", ItemBytes(setup.databases.back(), "t1") + ItemBytes(setup.databases.front(), "t1"))
          << where;

      // Moves the real folder aside to ROOT.kept and leaves an empty file named ROOT; the move is
      // reversed at 712 before the second snapshot.
      if (row.fault == Fault::rootIsAFile)
        Shell("mv '" + dir.Path("ROOT") + "' '" + dir.Path("ROOT.kept") + "' && touch '" + dir.Path("ROOT") + "'");
      // A folder ROOT/t2, with a subfolder, takes the name of the file for the new item t2; it is
      // removed at 714.
      if (row.fault == Fault::targetIsAFolder)
        Shell("mkdir -p '" + dir.Path("ROOT/t2/inside") + "'");
      // The failure is armed just before the request. The reset right after clears it and the host
      // state, hence the Apply, so the reads that follow run without it.
      if (row.fault == Fault::hostCall) jixhostFailCall(row.call, row.skip);
      const jixhostOutcome outcome = host.Put(mode.url, mode.body);
      jixhostResetTesting();
      dir.Apply();
      if (row.fault == Fault::rootIsAFile)
        Shell("rm -f '" + dir.Path("ROOT") + "' && mv '" + dir.Path("ROOT.kept") + "' '" + dir.Path("ROOT") + "'");
      if (row.fault == Fault::targetIsAFolder) Shell("rm -rf '" + dir.Path("ROOT/t2") + "'");

      // The request call itself returns S_OK. The failure is carried by a status of 400 or more
      // and by a message holding at least one character other than CR, LF or space.
      EXPECT_EQ(S_OK, outcome.hr) << where;
      EXPECT_GE(outcome.status, 400) << where;
      EXPECT_NE(std::string::npos, outcome.message.find_first_not_of("\r\n ")) << where << ": no reason given";
      const Snapshot after = Take(row.provider);
      // Every item's bytes and every certificate file must be unchanged; on a mismatch both
      // snapshots are described.
      EXPECT_TRUE(before == after) << where << "\n before:" << Describe(before) << "\n after: " << Describe(after);
    }
  }
}

TEST_F(LateFailureTest, ReplaceRemovesTheOldItemOnceTheNewOneIsStored) {
  // Raw bytes are the expected file contents; the hex forms go into the request bodies.
  const std::string rootBytes = TestData("root-ca.der");
  const std::string otherBytes = OtherRootCertificate();
  const std::string root = HexOf(rootBytes);
  const std::string other = HexOf(otherBytes);
  const std::string oldCertificate = "<rootCertificate id='t1' description='old' data='" + root + "'/>";
  struct Row {
    const char* what;
    Provider provider;
    std::string oldItem;  // stored first, under the id t1
    const char* mode;     // "replace" (of t1) or "merge_all"
    std::string newItem;
    // count_ means no host failure is armed for the row.
    jixhostCall call;  // count_: no host failure
    uint32_t skip;
    // The expected status; 500 only in the rows whose removal of the old item is refused.
    int32_t status;
    // Listed in sorted order, because they are compared with keys read from the Snapshot's
    // std::map.
    std::vector<std::string> items;                // database/key after the update
    // ROOT's entries as name to bytes; empty where no certificate file may remain, as after a
    // replace whose data is empty.
    std::map<std::string, std::string> files;      // the certificate files after it
  } rows[] = {
      {"under the same id", Provider::tunnel, "<tunnel id='t1' tunnelType='1'/>", "replace",
       "<tunnel id='t1' tunnelType='2'/>", jixhostCall::count_, 0, 200, {"Tunnels/t1"}, {}},
      {"under a new id", Provider::tunnel, "<tunnel id='t1' tunnelType='1'/>", "replace",
       "<tunnel id='t2' tunnelType='2'/>", jixhostCall::count_, 0, 200, {"Tunnels/t2"}, {}},
      {"into the other database", Provider::proxy, "<proxy id='t1' site='backup' port='1812'/>", "merge_all",
       "<proxy id='t1' site='main' port='1813'/>", jixhostCall::count_, 0, 200, {"Proxies/t1"}, {}},
      {"under a new id in the other database", Provider::proxy, "<proxy id='t1' site='backup' port='1812'/>",
       "replace", "<proxy id='t2' site='main' port='1813'/>", jixhostCall::count_, 0, 200, {"Proxies/t2"}, {}},
      {"a certificate under the same id", Provider::rootCertificate, oldCertificate, "replace",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", jixhostCall::count_, 0, 200,
       {"Root-Certificates/t1"}, {{"t1", otherBytes}}},
      {"a certificate merged under the same id", Provider::rootCertificate, oldCertificate, "merge_all",
       "<rootCertificate id='t1' description='new' data='" + other + "'/>", jixhostCall::count_, 0, 200,
       {"Root-Certificates/t1"}, {{"t1", otherBytes}}},
      {"a certificate under a new id", Provider::rootCertificate, oldCertificate, "replace",
       "<rootCertificate id='t2' description='new' data='" + other + "'/>", jixhostCall::count_, 0, 200,
       {"Root-Certificates/t2"}, {{"t2", otherBytes}}},
      {"a certificate without bytes", Provider::rootCertificate, oldCertificate, "replace",
       "<rootCertificate id='t1' description='new' data=''/>", jixhostCall::count_, 0, 200, {"Root-Certificates/t1"},
       {}},
      // The first deletion is the scratch item's, the second the old item's.
      {"the old item's removal refused", Provider::tunnel, "<tunnel id='t1' tunnelType='1'/>", "replace",
       "<tunnel id='t2' tunnelType='2'/>", jixhostCall::kymDelete, 1, 500, {"Tunnels/t1", "Tunnels/t2"}, {}},
      {"the old certificate's removal refused", Provider::rootCertificate, oldCertificate, "replace",
       "<rootCertificate id='t2' description='new' data='" + other + "'/>", jixhostCall::kymDelete, 1, 500,
       {"Root-Certificates/t1", "Root-Certificates/t2"}, {{"t1", rootBytes}, {"t2", otherBytes}}},
  };
  for (const Row& row : rows) {
    const ProviderSetup& setup = SetupOf(row.provider);
    ASSERT_EQ(S_OK, StartProvider(row.provider)) << row.what << LastHandled();
    jixhostResetTesting();
    dir.Apply();
    host.PutWithoutBody(std::string(setup.prefix) + "?mode=delete_all");
    ASSERT_EQ(200, host.Put(std::string(setup.prefix) + "?mode=add", row.oldItem).status) << row.what;

    // merge_all wraps the new item in the outer element; every other row replaces t1 with the bare
    // item.
    const bool merge = std::string(row.mode) == "merge_all";
    const std::string url = std::string(setup.prefix) + (merge ? "?mode=merge_all" : "mode=replace&child=[@id='t1']");
    const std::string body =
        merge ? "<" + std::string(setup.outer) + ">" + row.newItem + "</" + setup.outer + ">" : row.newItem;
    // Arms a refusal only for rows that name a host call, letting skip calls of that kind through
    // first.
    if (row.call != jixhostCall::count_) jixhostFailCall(row.call, row.skip);
    const jixhostOutcome outcome = host.Put(url, body);
    jixhostResetTesting();
    dir.Apply();

    EXPECT_EQ(row.status, outcome.status) << row.what << ": " << outcome.message;
    // A failed row must say that the old item could not be removed, by containing this phrase.
    if (row.status != 200) {
      EXPECT_NE(std::string::npos, outcome.message.find("refused to remove the one it replaces"))
          << row.what << ": " << outcome.message;
    }
    const Snapshot after = Take(row.provider);
    std::vector<std::string> items;
    // Keys come out sorted, because a std::map is iterated in key order, so "Tunnels/t1" precedes
    // "Tunnels/t2" as in row.items.
    for (const auto& item : after.items) items.push_back(item.first);
    EXPECT_EQ(row.items, items) << row.what;
    // Names and bytes must both match; on a mismatch Describe shows what ROOT holds.
    EXPECT_TRUE(row.files == after.files) << row.what << ":" << Describe(after);
  }
}

}  // namespace
