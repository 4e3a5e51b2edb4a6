// Writing an OBJ file back: the text as read with the changed texture coordinates put in.
#include "obj_file.h"

#include "obj_tokens.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace nelhost
{

using objtext::cornerOf;
using objtext::sameUv;
using objtext::tokensOf;
using objtext::TokenT;

namespace
{

// The shortest text that reads back as `value`.
std::string formatFloat(float value)
{
    char text[32];
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
        {
            break;
        }
    }
    return text;
}

// The texture coordinate part of each corner token of an `f` line replaced by the 1-based
// indices `uvs`; everything else of the line stays as written.
std::string faceLineWithUvs(std::string_view line, const std::vector<int>& uvs)
{
    const std::vector<TokenT> tokens = tokensOf(line);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t c = 0; c + 1 < tokens.size() && c < uvs.size(); ++c)
    {
        const TokenT& token = tokens[c + 1];
        const std::string_view uv = cornerOf(token.text).uv;
        const std::size_t uvStart = token.offset + static_cast<std::size_t>(uv.data() - token.text.data());
        out.append(line.substr(copied, uvStart - copied));
        out += std::to_string(uvs[c] + 1);
        copied = uvStart + uv.size();
    }
    out.append(line.substr(copied));
    return out;
}

// A `vt` line with u and v replaced; a missing v is added after u.
std::string uvLineWith(std::string_view line, const ObjUvT& uv)
{
    const std::vector<TokenT> tokens = tokensOf(line);
    std::string out(line.substr(0, tokens[1].offset));
    out += formatFloat(uv[0]);
    if (tokens.size() < 3)
    {
        out += " " + formatFloat(uv[1]);
        out.append(line.substr(tokens[1].offset + tokens[1].text.size()));
        return out;
    }
    out.append(line.substr(tokens[1].offset + tokens[1].text.size(),
                           tokens[2].offset - tokens[1].offset - tokens[1].text.size()));
    out += formatFloat(uv[1]);
    out.append(line.substr(tokens[2].offset + tokens[2].text.size()));
    return out;
}

} // namespace

std::string ObjFileT::text() const
{
    if (m_NewUvs.empty())
    {
        return m_Text;
    }
    // A texture coordinate that an unchanged face still uses keeps its line; otherwise its line
    // takes the first new value given to it.
    const std::size_t uvCount = m_Uvs.size();
    std::vector<char> keep(uvCount, 0);
    for (std::size_t f = 0; f < m_Faces.size(); ++f)
    {
        if (m_NewUvs.count(f) == 0)
        {
            for (int t : m_Faces[f].uvs)
            {
                keep[static_cast<std::size_t>(t)] = 1;
            }
        }
    }
    std::vector<ObjUvT> lineValue(m_Uvs);
    std::vector<char> taken(keep);
    for (const auto& [f, corners] : m_NewUvs)
    {
        const std::vector<int>& uvs = m_Faces[f].uvs;
        for (std::size_t c = 0; c < uvs.size(); ++c)
        {
            const auto t = static_cast<std::size_t>(uvs[c]);
            if (!taken[t])
            {
                taken[t] = 1;
                lineValue[t] = corners[c];
            }
        }
    }
    // Corners whose new value differs from their line's get new lines, shared by the corners that
    // shared a line and moved alike.
    std::vector<ObjUvT> added;
    std::map<std::pair<std::size_t, std::pair<float, float>>, int> addedIndex;
    std::map<std::size_t, std::vector<int>> faceUvs; // by 0-based line of the face
    for (const auto& [f, corners] : m_NewUvs)
    {
        std::vector<int> uvs = m_Faces[f].uvs;
        bool renamed = false;
        for (std::size_t c = 0; c < uvs.size(); ++c)
        {
            const auto t = static_cast<std::size_t>(uvs[c]);
            if (sameUv(corners[c], lineValue[t]))
            {
                continue;
            }
            const auto key = std::make_pair(t, std::make_pair(corners[c][0], corners[c][1]));
            auto found = addedIndex.find(key);
            if (found == addedIndex.end())
            {
                found = addedIndex.emplace(key, static_cast<int>(uvCount + added.size())).first;
                added.push_back(corners[c]);
            }
            uvs[c] = found->second;
            renamed = true;
        }
        if (renamed)
        {
            faceUvs[m_Faces[f].line - 1] = std::move(uvs);
        }
    }
    // New lines follow the last `vt` line, so no index of the file moves; faces after them that
    // count back from their own place are written with absolute indices instead.
    const std::size_t lastUvLine = m_UvLines.back();
    if (!added.empty())
    {
        for (const ObjFaceT& face : m_Faces)
        {
            if (face.line - 1 > lastUvLine && faceUvs.count(face.line - 1) == 0)
            {
                if (lineText(face.line - 1).find("/-") != std::string_view::npos)
                {
                    faceUvs[face.line - 1] = face.uvs;
                }
            }
        }
    }

    std::vector<char> uvLineChanged(m_Lines.size(), 0);
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        if (!sameUv(lineValue[t], m_Uvs[t]))
        {
            uvLineChanged[m_UvLines[t]] = 1;
        }
    }
    std::vector<std::size_t> lineOfUv(m_Lines.size(), uvCount);
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        lineOfUv[m_UvLines[t]] = t;
    }

    std::string out;
    out.reserve(m_Text.size() + added.size() * 24);
    for (std::size_t l = 0; l < m_Lines.size(); ++l)
    {
        const LineT& line = m_Lines[l];
        const std::string_view content = lineText(l);
        std::string_view ending(m_Text.data() + line.end, line.next - line.end);
        const auto face = faceUvs.find(l);
        if (face != faceUvs.end())
        {
            out += faceLineWithUvs(content, face->second);
        }
        else if (uvLineChanged[l])
        {
            out += uvLineWith(content, lineValue[lineOfUv[l]]);
        }
        else
        {
            out.append(content);
        }
        if (l == lastUvLine && !added.empty())
        {
            std::string newline(ending);
            if (newline.empty())
            {
                newline = m_Lines.size() > 1
                              ? std::string(m_Text.data() + m_Lines[0].end, m_Lines[0].next - m_Lines[0].end)
                              : "\n";
            }
            out += newline;
            for (const ObjUvT& uv : added)
            {
                out += "vt " + formatFloat(uv[0]) + " " + formatFloat(uv[1]) + newline;
            }
            if (ending.empty())
            {
                // The file ended on the last `vt` line without a line ending; so it ends again.
                out.resize(out.size() - newline.size());
            }
            continue;
        }
        out.append(ending);
    }
    return out;
}

} // namespace nelhost
