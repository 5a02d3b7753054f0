#!/bin/sh
# Checks what the module needs at load time: the libraries it names, that it
# carries no search path, that what it takes from the runtime (libzep.so) is
# only what the runtime exports to its components, and that the host's
# functions are left for the host process to provide.
#   check_imports.sh radKym.so libzep.so libyvkklib.so COMPILER [COMPILER_FLAGS...]
set -u
lib=$1 zep=$2 yvkk=$3 cxx=$4
shift 4
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The runtime's exports that a component may use, demangled, without
# argument lists (the types differ between the 32- and 64-bit builds).
cat >"$work/runtime" <<'LIST'
weltModule::weltModule
weltModule::~weltModule
weltModule::Init
weltModule::Term
typeinfo for weltModule
weltSystem::weltSystem
weltSystem::_pSingleton
weltSystem::AddGuidName
typeinfo for weltSystem
weltSystemIDs::IUnknown
weltSystemIDs::IClassFactory
CoCreateInstance
SysAllocStringLen
SysFreeString
SysStringLen
zepHandleException
zepGetLoggingMgr
zepMonotonicClock::GetClockMs
md5_calc
weltDirectory::FindFirst
weltDirectory::FindNext
weltDirectory::FindClose
weltDirectory::MakeDir
os_thread::runThreadFunction
_zepLocks::_oAtomicAccessToLong
_zepMutexAttributes::_pSingleton
LIST

# The host process's exported functions.
cat >"$work/host" <<'LIST'
jixlib_kymAdd
jixlib_kymDelete
jixlib_kymEnumerate
jixlib_kymEnumerateBlob
jixlib_kymExists
jixlib_kymGetPropertyRaw
jixlib_kymSetPropertyRaw
jixlib_kymRename
jixlib_kymFreeBuffer
jixlib_dbBlobGetData
jixlib_dbCacheProcessChangedItem
jixlib_dbFindRangeOverlap
jixlib_dbFindIPAddressConflict
jixlib_dictFindDict
jixlib_dict2GetAttrByName
jixlib_dict2GetValueByNamNum
jixlib_dict2GetValueByNamNam
jixlib_dict2GetNumValuesByNam
jixlib_dict2GetAllValuesByNam
jixlib_dictMasterMaskUsedAttr
jixlib_dictMasterMaskGetVersion
jixlib_statGetAllStats
jixlib_statsReset
jixlib_GetCurrentMibInfo
jixlib_GetMibStruct
jixlib_ReleaseMibInfo
jixlib_GetCurrentClientMibInfo
jixlib_GetClientMibStruct
jixlib_ReleaseClientMibInfo
jixlib_copyRateStatistics
jixlib_RefreshNasClients
jixlib_RefreshProxyTargets
jixlib_GetAddressesTotal
jixlib_GetAddressesAvailable
jixlib_sessionsEnumerateAfter
jixlib_currentSessionsDelete
jixlib_GetSessionIpAddress
jixlib_get_gszPrivateDir
jixlib_radOpenIniFile
jixlib_radGetNextProfileEntry
jixlib_radGetPrivateProfileSection
jixlib_radGetPrivateProfileSectionNames
jixlib_radCloseIniFile
jixlib_jixGetAuthList
jixlib_jixReloadAuthList
jixlib_updateEap
jixlib_radProviderUpdate
jixlib_getReportState
jixlib_setReportState
jixlib_poolGetNextSuffix
jixlib_prodGetNextProduct
jixlib_GetBranding
jixlib_logGetInitLog
jixlib_GetProductName
jixlib_authGetCDPProxySettings
jixlib_IPAddrToString
jixlib_IPStringToAddr
jixlib_IPv6AddrToString
jixlib_IPv6StringToAddr
jixlib_IPv6PrefixToString
jixlib_IPv6StringToPrefix
jixlib_IPv6InterfaceToHexString
jixlib_IPv6StringToInterface
jixlib_radAttributeToIPv6Prefix
jixlib_radAttributeToIPv6Interface
jixlib_radIPv6PrefixToAttribute
jixlib_radIPv6InterfaceToAttribute
jixlib_attribValidateAndConvertHexString
jixlib_attribValidateAndConvertHexNumber
jixlib_ConvertDateTimeStringToLong
LIST

# Libraries the module may name: the runtime, the C and C++ runtimes, expat,
# OpenSSL's libcrypto and the sanitizer runtimes (a ThreadSanitizer build
# names its own).
allowed='^(libzep\.so|libyvkklib\.so|libexpat\.so\.[0-9]+|libcrypto\.so\.[0-9]+|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1|libc\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux\.so\.2|ld-linux-x86-64\.so\.2|libasan\.so\.[0-9]+|libubsan\.so\.[0-9]+|libtsan\.so\.[0-9]+)$'

fail() { echo "$lib: $*"; status=1; }
status=0

readelf -d "$lib" >"$work/dynamic" || exit 1
grep -E '\((RPATH|RUNPATH)\)' "$work/dynamic" | while read -r line; do echo "carries a search path: $line"; done >"$work/paths"
[ -s "$work/paths" ] && fail "$(cat "$work/paths")"
sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' "$work/dynamic" >"$work/needed"
for needed in $(grep -Ev "$allowed" "$work/needed"); do fail "needs $needed"; done

# Symbols without versions and argument lists.
names() { awk '{print $NF}' | sed 's/@.*//'; }
: >"$work/system"
for needed in $(cat "$work/needed"); do
  [ "$needed" = libzep.so ] && continue
  if [ "$needed" = libyvkklib.so ]; then
    nm -D --defined-only "$yvkk" | names >>"$work/system"
    continue
  fi
  path=$("$cxx" "$@" -print-file-name="$needed")
  case $path in
    /*) nm -D --defined-only "$path" | names >>"$work/system" ;;
    *) fail "cannot find $needed to read its symbols" ;;
  esac
done
sort -u -o "$work/system" "$work/system"
nm -D --defined-only "$zep" | names | sort -u >"$work/zep"

# Undefined symbols that something must define, mangled and demangled.
nm -D --undefined-only "$lib" | grep -v '^ *[wv] ' | names >"$work/mangled"
nm -D --undefined-only "$lib" | grep -v '^ *[wv] ' | c++filt | sed 's/^ *[A-Za-z] //; s/@.*//; s/(.*//' >"$work/demangled"
paste -d '\t' "$work/mangled" "$work/demangled" | awk -F '\t' -v dir="$work" '
  BEGIN {
    while ((getline line < (dir "/zep")) > 0) zep[line] = 1
    while ((getline line < (dir "/system")) > 0) sys[line] = 1
    while ((getline line < (dir "/runtime")) > 0) runtime[line] = 1
    while ((getline line < (dir "/host")) > 0) host[line] = 1
  }
  $1 in zep {
    if (!($2 in runtime)) print "imports " $2 " from libzep.so, which the runtime does not export to components"
    next
  }
  $1 ~ /^jixlib_/ {
    if (!($1 in host)) print "imports " $1 ", which the host does not export"
    if ($1 in sys) print $1 " is resolved by a needed library, not by the host process"
    next
  }
  !($1 in sys) { print "nothing it needs defines " $2 }
' >"$work/problems"
[ -s "$work/problems" ] && fail "$(cat "$work/problems")"
exit $status
