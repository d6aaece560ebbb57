# Which headers under tev/ are public. Everything else is the library's own:
# the internal headers below are included only by the library's sources, the
# test-support headers only by tests, the conformance programs and the
# benchmarks, and the programs' own headers (in suite/ directories) only by
# the programs. Public headers are installed; the others are not, and the
# layering test keeps every public header from including one of them.

# Included only by the library's own sources (paths below tev/).
set(TEV_INTERNAL_HEADERS
  codec/reflectcodec/large_stack.h
  codec/reflectcodec/reader.h
  codec/reflectcodec/sizer.h
  codec/reflectcodec/type_stack.h
  codec/reflectcodec/value_access.h
  codec/reflectcodec/walk.h
  codec/reflectcodec/walk_errors.h
  codec/reflectcodec/writer.h
  crypto/cache/lru.h
  crypto/cb58/base58.h
  crypto/keystore/json_members.h
  crypto/keystore/storage_steps.h
  crypto/secp256k1/context.h
  crypto/secp256k1/ext.h
  ids/hex.h
  log/entry.h
  spendfile/item_check.h
  spendfile/loose_read.h
  utils/descriptor.h
  utils/scrub.h
  vms/batch/tsan_handoff.h)

# Test scaffolding (paths below tev/): the test-support library tev_testing
# and header-only test helpers.
set(TEV_TEST_HEADERS
  crypto/cb58/lazy_buffer.h
  crypto/secp256k1/testing_util.h
  ids/test_id.h
  log/test_sink.h
  utils/dead_stack_probe.h
  vms/propertyfx/test_util.h
  vms/secp256k1fx/suite/fixed_data.h
  vms/secp256k1fx/test_vm.h)

# Public headers generated into the build tree (cmake/TevVersion.cmake), paths
# below tev/: installed with the others, and includable by the tool.
set(TEV_GENERATED_HEADERS
  version.h)

# tev_public_headers(<out-var>): the public headers, relative to tev/.
function(tev_public_headers out)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/tev
    ${PROJECT_SOURCE_DIR}/tev/*.h)
  set(public "")
  foreach(header IN LISTS all)
    if(header MATCHES "(^|/)suite/" OR header IN_LIST TEV_INTERNAL_HEADERS
       OR header IN_LIST TEV_TEST_HEADERS)
      continue()
    endif()
    list(APPEND public ${header})
  endforeach()
  set(${out} ${public} PARENT_SCOPE)
endfunction()
