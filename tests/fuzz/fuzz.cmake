# Fuzz targets, one per input the suite takes from outside. With CVN_FUZZ
# (clang) each is a libFuzzer program (make fuzz runs them); in every other
# test build each replays its corpus under tests/fuzz/corpus as a plain test,
# so the seeds and every input that once broke a target keep being checked.
include_guard(GLOBAL)
set(CVN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(cvn_fuzz_target name)
  if(CVN_FUZZ)
    set(exe fuzz_${name})
    add_executable(${exe} ${CVN_FUZZ_DIR}/${name}_fuzz.cpp)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${exe})
  else()
    set(exe fuzz_${name}_replay)
    add_executable(${exe} ${CVN_FUZZ_DIR}/${name}_fuzz.cpp ${CVN_FUZZ_DIR}/replay_main.cpp)
    add_test(NAME fuzz_corpus_${name} COMMAND ${exe} ${CVN_FUZZ_DIR}/corpus/${name})
  endif()
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${ARGN})
endfunction()

if(CVN_FUZZ)
  add_custom_target(fuzz_targets)
endif()
cvn_fuzz_target(records global)
cvn_fuzz_target(rfc2217 platform)
cvn_fuzz_target(ansi platform)
cvn_fuzz_target(keys platform)
cvn_fuzz_target(telnet modem_bank platform)
cvn_fuzz_target(macros cvnhost)
cvn_fuzz_target(xferlog cvnhost)
cvn_fuzz_target(display cvnhost platform_fakes)
cvn_fuzz_target(prompts cvnhost platform_fakes)
