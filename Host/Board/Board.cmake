# Board descriptions: the JSON loader's dependency, and the built-in board and DSDTs compiled into
# the library so that tools and tests need no files at run time.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(HostPlatform PUBLIC nlohmann_json::nlohmann_json)
find_program(ACPI_IASL iasl REQUIRED)

set(BOARD_GEN_DIR ${CMAKE_CURRENT_BINARY_DIR}/Board)
set(BOARDS_DIR ${PROJECT_SOURCE_DIR}/Boards)
set(EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(board_compile_asl source aml)
  get_filename_component(prefix ${aml} NAME_WE)
  add_custom_command(OUTPUT ${aml}
    COMMAND ${ACPI_IASL} -vs -p ${BOARD_GEN_DIR}/${prefix} ${source}
    DEPENDS ${source}
    COMMENT "Compiling ${source}"
    VERBATIM)
endfunction()

function(board_embed input symbol)
  set(output ${BOARD_GEN_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DIN=${input} -DOUT=${output} -DSYMBOL=${symbol} -P ${EMBED_SCRIPT}
    DEPENDS ${input} ${EMBED_SCRIPT}
    VERBATIM)
  target_sources(HostPlatform PRIVATE ${output})
endfunction()

file(MAKE_DIRECTORY ${BOARD_GEN_DIR})
board_compile_asl(${BOARDS_DIR}/Default/Dsdt.asl ${BOARD_GEN_DIR}/DefaultDsdt.aml)
board_embed(${BOARDS_DIR}/Default/board.json DefaultBoardJson)
board_embed(${BOARD_GEN_DIR}/DefaultDsdt.aml DefaultDsdtAml)
