# The soak run, built in the sanitizer builds too (CI runs a short form there). It sits beside
# the simulated port-access library, which it finds as a user's install finds the real one.
lexaro_add_bench(soak bench_soak.cpp LIBS lexaro_output lexaro_usb_board lexaro_scheduling)
set_target_properties(bench_soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LEXARO_SIMPORT_DIR})
add_dependencies(bench_soak inpout_sim)
