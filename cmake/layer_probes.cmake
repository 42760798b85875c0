# Tests that the layers hold: a probe compiled with exactly what one layer
# sees must fail on a header of a layer it does not depend on, and compile
# on a header of one it does (so a failure means the include, nothing else).
# The probes are built only by these tests, never by the normal build.
if(NOT BUILD_TESTING)
  return()
endif()

#   cirra_layer_probe(LAYER HEADER EXPECT) with EXPECT "fails" or "compiles"
function(cirra_layer_probe layer header expect)
  string(MAKE_C_IDENTIFIER "${layer}_${header}" id)
  set(source ${CMAKE_BINARY_DIR}/layer_probes/${id}.cpp)
  file(WRITE ${source} "#include \"${header}\"\nint cirra_layer_probe_${id}() { return 0; }\n")
  add_library(probe_${id} OBJECT EXCLUDE_FROM_ALL ${source})
  get_property(deps GLOBAL PROPERTY CIRRA_DEPENDS_${layer})
  target_include_directories(probe_${id} PRIVATE $<TARGET_PROPERTY:cirra_${layer},INTERFACE_INCLUDE_DIRECTORIES>)
  foreach(dep IN LISTS deps)
    target_link_libraries(probe_${id} PRIVATE cirra_${dep})
  endforeach()
  add_test(NAME "Layers.${layer}_includes_${header}_${expect}"
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target probe_${id})
  if(expect STREQUAL "fails")
    set_tests_properties("Layers.${layer}_includes_${header}_${expect}" PROPERTIES WILL_FAIL TRUE)
  endif()
  # Probes build into one tree: one at a time.
  set_tests_properties("Layers.${layer}_includes_${header}_${expect}" PROPERTIES RESOURCE_LOCK cirra_build_tree)
endfunction()

cirra_layer_probe(bulletin call/call.h fails)
cirra_layer_probe(bulletin modem/modem.h fails)
cirra_layer_probe(bulletin run/context.h compiles)
cirra_layer_probe(platform run/context.h fails)
cirra_layer_probe(platform proto/hayes.h compiles)
cirra_layer_probe(run modem/fossil.h fails)
cirra_layer_probe(run program/run_program.h fails)
cirra_layer_probe(modem call/call.h fails)
cirra_layer_probe(sim run/context.h fails)
cirra_layer_probe(sim bulletin/styles.h fails)
cirra_layer_probe(sim proto/telnet_codec.h compiles)
cirra_layer_probe(console platform/files.h fails)
cirra_layer_probe(proto platform/clock.h fails)
cirra_layer_probe(view call/call.h fails)
cirra_layer_probe(view bulletin/styles.h compiles)
