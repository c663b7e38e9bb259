# kelo_user_ap(IN OUT): kelo_ap.h as user programs get it. The library's
# own declares the host's operations (i2c_xferp and the names of the host
# and kernel structures they take) for the module and the host; a user
# program needs the ioctl interface only. Its checks use _Static_assert,
# which C99 lacks: there they become a negative array size.
function(kelo_user_ap in out)
  file(READ ${in} text)
  # The host's operations: from their structures' names to the record after them.
  string(FIND "${text}" "struct i2c_adapter;" from)
  string(FIND "${text}" "/* Board controller identity" to)
  if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "kelo_ap.h: the host's operations are not where user_ap.cmake looks")
  endif()
  string(SUBSTRING "${text}" 0 ${from} head)
  string(SUBSTRING "${text}" ${to} -1 tail)
  set(text "${head}${tail}")
  set(c11 "#else\n#define KELO_AP_ASSERT(cond, msg) _Static_assert(cond, msg)\n#endif")
  string(FIND "${text}" "${c11}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kelo_ap.h: KELO_AP_ASSERT is not as user_ap.cmake knows it")
  endif()
  string(REPLACE "${c11}" "#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define KELO_AP_ASSERT(cond, msg) _Static_assert(cond, msg)
#else	/* C99: a false cond is an array of negative size */
#define KELO_AP_ASSERT_NAME2(line) kelo_ap_assert_##line
#define KELO_AP_ASSERT_NAME(line) KELO_AP_ASSERT_NAME2(line)
#define KELO_AP_ASSERT(cond, msg) typedef char KELO_AP_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif" text "${text}")
  string(REPLACE " * kelo_ap.h - interface of the TAVO kelo-z7-r10 board library, shared by
 * the library, the host capture driver and user space."
    " * kelo_ap.h - interface of the TAVO kelo-z7-r10 board library for user
 * programs: the board commands of the host's device nodes (made from the
 * library's own kelo_ap.h, which the host capture driver shares, less the
 * host's operations)." text "${text}")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
