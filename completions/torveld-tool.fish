# fish completion for torveld-tool
function __torveld_tool_command
    # The command words so far ("textures import"), options left out.
    set -l words (commandline -opc)
    set -e words[1]
    string join " " -- (string match -v -- "-*" $words)
end

function __torveld_tool_at
    # True when the command words so far are exactly the arguments.
    test "$(__torveld_tool_command)" = "$argv"
end

function __torveld_tool_in
    # True when the command words so far begin with the arguments.
    set -l words "$(__torveld_tool_command)"
    test "$words" = "$argv"; or string match -q -- "$argv *" "$words"
end

complete -c torveld-tool -f
complete -c torveld-tool -s h -l help -d 'Print the help and exit'
complete -c torveld-tool -n '__torveld_tool_at' -l version -d 'Print the version and exit'
complete -c torveld-tool -n '__torveld_tool_at' -l force -d 'Replace the output if it exists'
complete -c torveld-tool -n '__torveld_tool_at' -a sample -d 'Write the sample world into DIR'
complete -c torveld-tool -n '__torveld_tool_at' -a check -d 'Diagnose the world in DIR'
complete -c torveld-tool -n '__torveld_tool_at' -a unpack -d 'Write a world zip into DIR'
complete -c torveld-tool -n '__torveld_tool_at' -a textures -d 'TEXTURE.DAT to and from a picture'
complete -c torveld-tool -n '__torveld_tool_at' -a palette -d 'TEXTURE.PAL to and from a GIMP palette or swatches'
complete -c torveld-tool -n '__torveld_tool_at' -a map -d 'Picture or mend a map'
complete -c torveld-tool -n '__torveld_tool_at textures; or __torveld_tool_at palette' -a 'export import'
complete -c torveld-tool -n '__torveld_tool_at map' -a 'render fix'
complete -c torveld-tool -n '__torveld_tool_in sample' -a '(__fish_complete_directories)'
complete -c torveld-tool -n '__torveld_tool_in check; or __torveld_tool_in unpack' -F
complete -c torveld-tool -n '__torveld_tool_in unpack' -l force -d 'Replace existing files, keeping NAME.bak'
complete -c torveld-tool -n '__torveld_tool_in sample' -l force -d 'Replace existing files, keeping NAME.bak'
for command in 'textures export' 'textures import' 'palette export' 'palette import' 'map render' 'map fix'
    complete -c torveld-tool -n "__torveld_tool_in $command" -F
    complete -c torveld-tool -n "__torveld_tool_in $command" -l force -d 'Replace the output if it exists'
end
complete -c torveld-tool -n '__torveld_tool_in textures import' -l by-index -d 'Take an indexed sheet\'s indices as they are'
