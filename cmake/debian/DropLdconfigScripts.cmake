# CPack post-build script: makes the runtime package again without the
# postinst and postrm that CPack writes for libraries in /usr/lib, which do
# nothing but call ldconfig; the package's ldconfig trigger does that. Any
# other content in them is left alone (and would show in lintian's report).
# dpkg-deb takes its time stamps from SOURCE_DATE_EPOCH.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^${CPACK_TEV_RUNTIME_PACKAGE}_")
    continue()
  endif()
  set(dir ${deb}.unpacked)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb -R ${deb} ${dir} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script IN ITEMS postinst postrm)
    if(EXISTS ${dir}/DEBIAN/${script})
      file(READ ${dir}/DEBIAN/${script} text)
      # What is left without the shell's preamble, the argument tests and
      # the ldconfig calls.
      string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\][;] then|ldconfig|fi" ""
        lines "${text}")
      string(STRIP "${lines}" lines)
      if(lines STREQUAL "")
        file(REMOVE ${dir}/DEBIAN/${script})
        message(STATUS "${name}: ${script} only called ldconfig (the trigger does that): left out")
      else()
        message(STATUS "${name}: ${script} does more than call ldconfig; kept: ${lines}")
      endif()
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${dir} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${dir})
endforeach()
